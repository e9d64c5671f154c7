// Name look-up and this computer's own addresses, on POSIX sockets and on Windows Sockets alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/portable/address_resolver.h"
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/local_addresses.h"
#include "platform/win32/winsock_startup.h"
#else
#include <arpa/inet.h>

#include "platform/posix/local_addresses.h"
#endif

namespace vo {
namespace {

bool IsDottedIpv4(const std::string& text) {
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

struct Lookup {
  const char* host;
  std::optional<std::string> address;
};

// Names that the system answers from its own tables: no question leaves the computer.
constexpr Lookup kLookups[] = {
    {"127.0.0.1", "127.0.0.1"},
    {"192.168.1.20", "192.168.1.20"},
    {"localhost", "127.0.0.1"},
    {"", std::nullopt},
};

TEST(ResolveIpv4, GivesTheDottedAddressOfANameOrAnAddress) {
  for (const Lookup& lookup : kLookups) {
    EXPECT_EQ(ResolveIpv4(lookup.host), lookup.address) << "for '" << lookup.host << "'";
  }
}

TEST(LocalIpv4Addresses, AreDistinctDottedAddressesWithoutLoopback) {
#ifdef _WIN32
  ASSERT_TRUE(StartWinsock());
#endif
  const std::vector<std::string> addresses = LocalIpv4Addresses();
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_TRUE(IsDottedIpv4(addresses[i])) << addresses[i];
    EXPECT_FALSE(addresses[i].starts_with("127.")) << addresses[i];
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), addresses[i]), 1) << addresses[i];
  }
}

// The loopback interface, which every computer has: its name on Windows, as Wine shows it, and
// on Linux.
#ifdef _WIN32
constexpr char kLoopbackNames[] = "Loopback Pseudo-Interface 1,lo";
constexpr char kLoopbackNamesInOtherCase[] = "LOOPBACK PSEUDO-INTERFACE 1, LO";
#else
constexpr char kLoopbackNames[] = "lo";
constexpr char kLoopbackNamesInOtherCase[] = "lo";
#endif

struct InterfaceNames {
  std::string names;
  bool local;
};

TEST(NamesALocalInterface, TellsWhetherAnyOfTheNamesIsAnInterfaceHere) {
  const InterfaceNames cases[] = {
      {"", false},
      {" , ,", false},
      {"no-such-interface-7", false},
      {kLoopbackNames, true},
      {kLoopbackNamesInOtherCase, true},
      {std::string("no-such-interface-7, ") + kLoopbackNames, true},
      {std::string(" ") + kLoopbackNames + "\t", true},
  };
  for (const InterfaceNames& c : cases) {
    EXPECT_EQ(NamesALocalInterface(c.names), c.local) << "for '" << c.names << "'";
  }
}

}  // namespace
}  // namespace vo
