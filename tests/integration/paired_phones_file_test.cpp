// Pairing and login over the real settings file: what the phone is told matches what the file
// holds, and a change made to the file by hand counts from the next request on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/helper_state.h"
#include "bridge/phone_router.h"
#include "platform/linux/ini_settings_store.h"
#include "support/private_network.h"
#include "unit/temp_folder.h"

namespace vo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr char kPaired[] = "<paired>1</paired>";
constexpr char kNotPaired[] = "<paired>0</paired>";
constexpr char kLoggedIn[] = "not connected to itunes";  // known phone, no player yet
constexpr char kDenied[] = "denied";

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class PairedPhonesFileTest : public ::testing::Test {
 protected:
  void UseSettingsIn(const fs::path& folder) {
    path_ = folder / "VuvarerOvozed.conf";
    store_ = std::make_unique<IniSettingsStore>(path_.string());
    Platform platform;
    platform.settingsStore = store_.get();
    state_ = std::make_unique<HelperState>(platform);
  }

  std::string Answer(const std::string& target) {
    HttpRequest request;
    request.target = target;
    EXPECT_TRUE(HandlePhoneRequest(*state_, request)) << target;
    return request.body;
  }
  std::string Login(const std::string& id) { return Answer("/login?hs_pairingId=" + id); }
  std::string Pair(const std::string& passcode, const std::string& id) {
    return Answer("/pair?passcode=" + passcode + "&hs_pairingId=" + id);
  }

  test::TempFolder home_;
  fs::path path_;
  std::unique_ptr<IniSettingsStore> store_;
  std::unique_ptr<HelperState> state_;
};

struct EditCase {
  const char* name;
  void (*edit)(const fs::path& path, const std::string& text);
};

void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

class OutsideEditTest : public PairedPhonesFileTest,
                        public ::testing::WithParamInterface<EditCase> {};

TEST_P(OutsideEditTest, EditOfThePairedListCountsFromTheNextRequest) {
  UseSettingsIn(home_.Path());
  WriteFile(path_, "Port=8910\nRegIDs=AAAA\n");
  ASSERT_EQ(Login("AAAA"), kLoggedIn);

  // The same length: only the file's times and contents tell the edit apart.
  GetParam().edit(path_, "Port=8910\nRegIDs=BBBB\n");
  EXPECT_EQ(Login("AAAA"), kDenied);
  EXPECT_EQ(Login("BBBB"), kLoggedIn);
}

INSTANTIATE_TEST_SUITE_P(Edits, OutsideEditTest,
                         ::testing::Values(EditCase{"InPlace", WriteFile},
                                           EditCase{
                                               "ByRename",
                                               [](const fs::path& path, const std::string& text) {
                                                 WriteFile(path.string() + "~", text);
                                                 fs::rename(path.string() + "~", path);
                                               }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file system of its own, mounted inside the test's private mount namespace.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& folder, std::size_t bytes) : folder_(folder) {
    fs::create_directories(folder);
    std::string options = "mode=0700,size=";
    options += std::to_string(bytes);
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

// Writes until the file system has no room left.
void FillUp(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  const std::string block(4096, 'f');
  while (out.write(block.data(), block.size()) && out.flush()) {
  }
}

TEST_F(PairedPhonesFileTest, PhoneThatCannotBeSavedOnAFullDiskIsNeitherPairedNorLaterRefused) {
  if (!testing::InPrivateNetwork()) {
    GTEST_SKIP() << "mounts a small file system, which needs a private mount namespace (root)";
  }
  const fs::path folder = home_.Path() / "config";
  SmallFileSystem disk(folder, 64 << 10);
  ASSERT_TRUE(disk.Mounted());
  UseSettingsIn(folder);
  ASSERT_THAT(Pair(state_->passcode.Renew(1), "phone-1"), HasSubstr(kPaired));
  const std::string saved = Contents(path_);

  FillUp(folder / "filler");
  const std::string passcode = state_->passcode.Renew(2);
  EXPECT_THAT(Pair(passcode, "phone-2"), HasSubstr(kNotPaired));
  EXPECT_EQ(Login("phone-2"), kDenied);
  EXPECT_EQ(Login("phone-1"), kLoggedIn);
  EXPECT_EQ(Contents(path_), saved);

  fs::remove(folder / "filler");
  EXPECT_THAT(Pair(passcode, "phone-2"), HasSubstr(kPaired));
  EXPECT_EQ(Login("phone-2"), kLoggedIn);
  EXPECT_EQ(Login("phone-1"), kLoggedIn);
}

}  // namespace
}  // namespace vo
