// The helper program with no avahi-daemon in reach: its DNS-SD library runs the embedded
// responder, against python3-zeroconf.
#include <gmock/gmock.h>

#include <string>

#include "mdns/helper_discovery_behaviour.h"
#include "mdns/mdns_sandbox.h"

namespace vo::testing {

const char kHelperBackend[] = "its own mDNS responder";

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct InterfacesCase {
  const char* name;
  const char* setting;
  bool usable;
};

void PrintTo(const InterfacesCase& c, std::ostream* os) {
  *os << c.name;
}

class InterfacesTest : public HelperDiscoveryTest,
                       public ::testing::WithParamInterface<InterfacesCase> {};

// Restricted to no interface of this computer, the responder would announce nowhere; the user is
// told so, and the helper runs on.
TEST_P(InterfacesTest, ASettingThatNamesNoInterfaceHereIsReported) {
  const InterfacesCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartHelper(std::string("MdnsInterfaces=") + c.setting + "\n"));
  std::string warning = std::string("MdnsInterfaces=") + c.setting + " names no usable interface";
  if (c.usable) {
    EXPECT_THAT(HelperErrors(), Not(HasSubstr(warning)));
  } else {
    EXPECT_THAT(HelperErrors(), HasSubstr(warning));
  }
}

const InterfacesCase kInterfacesCases[] = {
    {"Loopback", "lo", true},
    {"AbsentAndLoopback", "vo-absent0, lo", true},
    {"Absent", "vo-absent0", false},
    {"NotAnInterfaceName", "lo/0", false},
};

INSTANTIATE_TEST_SUITE_P(Settings, InterfacesTest, ::testing::ValuesIn(kInterfacesCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

INSTANTIATE_TEST_SUITE_P(Embedded, HelperPlayerTest, ::testing::Values(PeerKind::kZeroconf),
                         HelperPlayerTestName);

}  // namespace vo::testing

int main(int argc, char** argv) {
  return vo::testing::RunTestsInMdnsSandbox(argc, argv, vo::testing::Responder::kNone);
}
