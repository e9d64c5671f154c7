// The TXT record builder of the DNS-SD library: the bytes it produces are what goes on the wire.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mdns/remote_service.h"
#include "platform/dnssd/dns_sd_interface.h"

namespace {

std::string Bytes(const TXTRecordRef& record) {
  return std::string(static_cast<const char*>(TXTRecordGetBytesPtr(&record)),
                     TXTRecordGetLength(&record));
}

DNSServiceErrorType Set(TXTRecordRef& record, const char* key, const std::string& value) {
  return TXTRecordSetValue(&record, key, static_cast<std::uint8_t>(value.size()), value.data());
}

// A record in the library's own storage, freed at the end of the test.
class TxtRecordTest : public ::testing::Test {
 protected:
  TxtRecordTest() { TXTRecordCreate(&record_, 0, nullptr); }
  ~TxtRecordTest() override { TXTRecordDeallocate(&record_); }
  TXTRecordRef record_;
};

TEST_F(TxtRecordTest, TheHelpersEntriesGiveItsWireRecord) {
  for (const auto& [key, value] : vo::testing::kRemoteTxtEntries) {
    ASSERT_EQ(Set(record_, key, value), kDNSServiceErr_NoError);
  }
  EXPECT_EQ(Bytes(record_), vo::testing::kRemoteTxtWire);
}

TEST_F(TxtRecordTest, EncodesOneEntry) {
  struct Case {
    const char* what;
    const char* key;
    const char* value;  // null: the key alone
    std::uint8_t valueSize;
    std::string bytes;
  };
  const Case cases[] = {
      {"key alone", "flag", nullptr, 0,
       std::string("\x04"
                   "flag")},
      {"empty value", "flag", "", 0,
       std::string("\x05"
                   "flag=")},
      {"value bytes kept as they are", "bin", "a\0=\xff", 4,
       std::string("\x08"
                   "bin=a\0=\xff",
                   9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXTRecordRef record;
    TXTRecordCreate(&record, 0, nullptr);
    EXPECT_EQ(TXTRecordSetValue(&record, c.key, c.valueSize, c.value), kDNSServiceErr_NoError);
    EXPECT_EQ(Bytes(record), c.bytes);
    TXTRecordDeallocate(&record);
  }
}

TEST_F(TxtRecordTest, RefusesBadEntriesAndLeavesTheRecordAsItWas) {
  ASSERT_EQ(Set(record_, "keep", "me"), kDNSServiceErr_NoError);
  const std::string before = Bytes(record_);
  const std::string longest(255 - 2, 'v');  // "k=" and the value fill one entry exactly
  struct Case {
    const char* what;
    const char* key;
    std::string value;
    DNSServiceErrorType error;
  };
  const Case cases[] = {
      {"empty key", "", "v", kDNSServiceErr_Invalid},
      {"key with =", "a=b", "v", kDNSServiceErr_Invalid},
      {"key with a control byte", "a\tb", "v", kDNSServiceErr_Invalid},
      {"key beyond ASCII", "cl\xc3\xa9", "v", kDNSServiceErr_Invalid},
      {"entry of 256 bytes", "kk", longest, kDNSServiceErr_Invalid},
      {"no key", nullptr, "v", kDNSServiceErr_BadParam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Set(record_, c.key, c.value), c.error);
    EXPECT_EQ(Bytes(record_), before);
  }
  EXPECT_EQ(Set(record_, "k", longest), kDNSServiceErr_NoError) << "an entry of 255 bytes fits";
  EXPECT_EQ(TXTRecordGetLength(&record_), before.size() + 256);
}

TEST_F(TxtRecordTest, SettingAKeyAgainReplacesItInItsPlace) {
  ASSERT_EQ(Set(record_, "A", "1"), kDNSServiceErr_NoError);
  ASSERT_EQ(Set(record_, "Bee", "2"), kDNSServiceErr_NoError);
  ASSERT_EQ(Set(record_, "C", "3"), kDNSServiceErr_NoError);
  // Keys match without regard to ASCII case; the new spelling is kept.
  ASSERT_EQ(Set(record_, "bee", "longer"), kDNSServiceErr_NoError);
  EXPECT_EQ(Bytes(record_), std::string("\x03"
                                        "A=1"
                                        "\x0a"
                                        "bee=longer"
                                        "\x03"
                                        "C=3"));
  ASSERT_EQ(TXTRecordSetValue(&record_, "A", 0, nullptr), kDNSServiceErr_NoError);
  EXPECT_EQ(Bytes(record_), std::string("\x01"
                                        "A"
                                        "\x0a"
                                        "bee=longer"
                                        "\x03"
                                        "C=3"));
}

TEST_F(TxtRecordTest, StopsAtTheLargestRecordALengthOf16BitsCanCarry) {
  const std::string value(250, 'v');
  DNSServiceErrorType error = kDNSServiceErr_NoError;
  int added = 0;
  while (error == kDNSServiceErr_NoError && added < 1000) {
    // Built piece by piece: GCC 12 at -O3 misreads "k" + number as an overlapping copy.
    std::string key = "k";
    key += std::to_string(added);
    error = Set(record_, key.c_str(), value);
    if (error == kDNSServiceErr_NoError) ++added;
  }
  EXPECT_EQ(error, kDNSServiceErr_NoMemory);
  EXPECT_LE(TXTRecordGetLength(&record_), 65535);
  EXPECT_GT(TXTRecordGetLength(&record_), 65535 - 256);
}

TEST(TxtRecordBuffer, UsesTheCallersBufferWhileItFitsAndNeverWritesPastIt) {
  constexpr std::size_t kBufferSize = 16;
  std::vector<unsigned char> memory(kBufferSize + 16, 0xAB);  // a guard after the buffer
  TXTRecordRef record;
  TXTRecordCreate(&record, kBufferSize, memory.data());
  ASSERT_EQ(Set(record, "DvTy", "iPod"), kDNSServiceErr_NoError);
  EXPECT_EQ(TXTRecordGetBytesPtr(&record), memory.data());
  ASSERT_EQ(Set(record, "RemN", "Remote"), kDNSServiceErr_NoError);
  EXPECT_NE(TXTRecordGetBytesPtr(&record), memory.data()) << "moved to storage of its own";
  EXPECT_EQ(Bytes(record), std::string("\x09"
                                       "DvTy=iPod"
                                       "\x0b"
                                       "RemN=Remote"));
  for (std::size_t i = kBufferSize; i < memory.size(); ++i) EXPECT_EQ(memory[i], 0xAB) << i;
  TXTRecordDeallocate(&record);
}

TEST(TxtRecordBuffer, AnEmptyRecordHasLengthZeroAndAPointerThatMayBePassedOn) {
  TXTRecordRef record;
  TXTRecordCreate(&record, 0, nullptr);
  EXPECT_EQ(TXTRecordGetLength(&record), 0);
  EXPECT_NE(TXTRecordGetBytesPtr(&record), nullptr);
  TXTRecordDeallocate(&record);
  EXPECT_EQ(TXTRecordGetLength(nullptr), 0);
}

}  // namespace
