#include "platform/win32/registry_settings_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/wide_text.h"

namespace vo {
namespace {

// A value as the registry holds it, read and written around the store.
struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
  bool operator==(const RawValue&) const = default;
};

RawValue DwordValue(DWORD number) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&number);
  return {REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof number)};
}

// The text's characters, and its terminating NUL where asked for.
RawValue WideValue(DWORD type, const std::wstring& text, bool withNul = true) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  return {type,
          std::vector<BYTE>(bytes, bytes + (text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t))};
}

// "AB" without the last byte, as a program that counted characters for bytes might leave it.
RawValue OddSizeText() {
  RawValue value = WideValue(REG_SZ, L"AB", false);
  value.bytes.pop_back();
  return value;
}

class RegistrySettingsStoreTest : public testing::Test {
 protected:
  ~RegistrySettingsStoreTest() override { RegDeleteTreeW(HKEY_CURRENT_USER, wideKey_.c_str()); }

  bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wideKey_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }

  std::optional<RawValue> Raw(const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wideKey_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    RawValue value;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
      value.bytes.resize(size);
      status = RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
      value.bytes.resize(size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value;
  }

  void PutRaw(const wchar_t* name, const RawValue& value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, wideKey_.c_str(), name, value.type,
                              value.bytes.data(), static_cast<DWORD>(value.bytes.size())),
              ERROR_SUCCESS);
  }

  // A key of the test's own, so that test programs running side by side never meet.
  const std::string key_ =
      "Software\\Rurezi Vevuroda\\VuvarerOvozed test " + std::to_string(std::random_device()());
  const std::wstring wideKey_ = WideFromUtf8(key_).value();
  RegistrySettingsStore store_{key_};
};

TEST_F(RegistrySettingsStoreTest, MissingKeyHasNoValuesAndOnlyAReadCreatesIt) {
  EXPECT_TRUE(store_.Delete("RegIDs"));
  EXPECT_EQ(store_.ChangeStamp(), SettingsStamp{});
  EXPECT_FALSE(KeyExists());

  EXPECT_EQ(store_.ReadNumber("Port"), std::nullopt);
  EXPECT_EQ(store_.ReadText("RegIDs"), std::nullopt);
  EXPECT_TRUE(KeyExists()) << "the first load leaves the empty key";
}

TEST_F(RegistrySettingsStoreTest, NumbersAreStoredAsDwords) {
  for (std::uint32_t value : {0u, 1u, 8910u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    ASSERT_TRUE(store_.WriteNumber("Mode", value));
    EXPECT_EQ(Raw(L"Mode"), DwordValue(value));
    EXPECT_EQ(store_.ReadNumber("Mode"), value);
  }
}

TEST_F(RegistrySettingsStoreTest, TextsAreStoredAsUtf16WithTheirNul) {
  struct {
    std::string utf8;
    std::wstring utf16;
  } const texts[] = {
      {"", L""},
      {"A1B2C3D4E5F60718,0000000000000001", L"A1B2C3D4E5F60718,0000000000000001"},
      {"Bibliothek von J\xC3\xBCrgen \xE2\x80\x93 Wohnzimmer \xF0\x9F\x8E\xB5",
       L"Bibliothek von J\u00FCrgen \u2013 Wohnzimmer \U0001F3B5"},
      {"a=b\nc", L"a=b\nc"},
      {std::string(60000, 'x'), std::wstring(60000, L'x')},
      // The longest text that the store keeps.
      {std::string(kMaxRegistryTextBytes / 2 - 1, 'x'),
       std::wstring(kMaxRegistryTextBytes / 2 - 1, L'x')},
  };
  for (const auto& text : texts) {
    ASSERT_TRUE(store_.WriteText("RegITunes", text.utf8)) << text.utf8.size() << " bytes";
    EXPECT_EQ(Raw(L"RegITunes"), WideValue(REG_SZ, text.utf16));
    EXPECT_EQ(store_.ReadText("RegITunes"), text.utf8);
  }
}

TEST_F(RegistrySettingsStoreTest, ValuesThatCannotBeReadBackAreRefused) {
  ASSERT_TRUE(store_.WriteText("PlayerLaunch", "player --quiet"));
  const std::string refused[] = {
      std::string("nul\0byte", 8),
      "Latin-1 J\xFCrgen",
      // One character past the longest text that the store keeps.
      std::string(kMaxRegistryTextBytes / 2, 'x'),
  };
  for (const std::string& text : refused) {
    EXPECT_FALSE(store_.WriteText("PlayerLaunch", text)) << text.size() << " bytes";
  }
  const std::string badNames[] = {"", "J\xFCrgen", std::string("Po\0rt", 5)};
  for (const std::string& name : badNames) {
    EXPECT_FALSE(store_.WriteText(name, "x")) << name;
    EXPECT_FALSE(store_.WriteNumber(name, 1)) << name;
    EXPECT_FALSE(store_.Delete(name)) << name;
  }
  EXPECT_EQ(Raw(L""), std::nullopt) << "the key's default value stays unset";
  EXPECT_EQ(store_.ReadText("PlayerLaunch"), "player --quiet");
}

TEST_F(RegistrySettingsStoreTest, OnlyADwordReadsAsANumber) {
  const RawValue others[] = {
      WideValue(REG_SZ, L"89"),         WideValue(REG_SZ, L"8"),
      {REG_BINARY, {0xCE, 0x22, 0, 0}}, {REG_QWORD, {0xCE, 0x22, 0, 0, 0, 0, 0, 0}},
      {REG_DWORD, {0xCE, 0x22}},
  };
  for (const RawValue& value : others) {
    PutRaw(L"Port", value);
    EXPECT_EQ(store_.ReadNumber("Port"), std::nullopt) << value.type;
  }
}

struct TextReadCase {
  const char* name;
  RawValue value;
  std::optional<std::string> text;
};

void PrintTo(const TextReadCase& c, std::ostream* os) {
  *os << c.name;
}

class RegistryTextReadTest : public RegistrySettingsStoreTest,
                             public testing::WithParamInterface<TextReadCase> {};

// Texts written by hand or by other programs.
TEST_P(RegistryTextReadTest, ReadsTextOrCountsItMissing) {
  PutRaw(L"RegIDs", GetParam().value);
  EXPECT_EQ(store_.ReadText("RegIDs"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryTextReadTest,
    testing::Values(TextReadCase{"WithoutNul", WideValue(REG_SZ, L"A,B", false), "A,B"},
                    TextReadCase{"StopsAtAnInnerNul", WideValue(REG_SZ, std::wstring(L"A\0B", 3)),
                                 "A"},
                    TextReadCase{"OddSize", OddSizeText(), "A"},
                    TextReadCase{"Empty", WideValue(REG_SZ, L"", false), ""},
                    TextReadCase{"ExpandableIsNotExpanded", WideValue(REG_EXPAND_SZ, L"%TEMP%\\x"),
                                 "%TEMP%\\x"},
                    TextReadCase{"Dword", DwordValue(7), std::nullopt},
                    TextReadCase{"MultipleTexts",
                                 WideValue(REG_MULTI_SZ, std::wstring(L"A\0B\0", 4)), std::nullopt},
                    TextReadCase{"OverTheLimit",
                                 WideValue(REG_SZ, std::wstring(kMaxRegistryTextBytes / 2, L'x')),
                                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistrySettingsStoreTest, DeleteRemovesTheValueAndNothingElse) {
  ASSERT_TRUE(store_.WriteText("RegIDs", "A,B"));
  ASSERT_TRUE(store_.WriteNumber("Port", 8911));
  EXPECT_TRUE(store_.Delete("RegIDs"));
  EXPECT_EQ(Raw(L"RegIDs"), std::nullopt);
  EXPECT_TRUE(store_.Delete("RegIDs"));
  EXPECT_EQ(store_.ReadNumber("Port"), 8911u);
}

struct StampChangeCase {
  const char* name;
  void (*change)(RegistrySettingsStore& store, const std::wstring& key);
};

void PrintTo(const StampChangeCase& c, std::ostream* os) {
  *os << c.name;
}

class RegistryChangeStampTest : public RegistrySettingsStoreTest,
                                public testing::WithParamInterface<StampChangeCase> {
 protected:
  // Changes count however soon they follow each other; each case changes the key's shape as
  // well as its write time, so that none rests on the clock's step.
  RegistrySettingsStore unsettled_{key_, std::chrono::nanoseconds(0)};
};

TEST_P(RegistryChangeStampTest, StampStaysUntilTheKeyChanges) {
  ASSERT_TRUE(unsettled_.WriteText("RegIDs", "AAA"));
  const auto before = unsettled_.ChangeStamp();
  ASSERT_TRUE(before);
  EXPECT_EQ(unsettled_.ChangeStamp(), before);

  GetParam().change(unsettled_, wideKey_);
  const auto after = unsettled_.ChangeStamp();
  ASSERT_TRUE(after);
  EXPECT_NE(after, before);
  EXPECT_EQ(unsettled_.ChangeStamp(), after);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RegistryChangeStampTest,
    testing::Values(StampChangeCase{"WrittenByTheStore",
                                    [](RegistrySettingsStore& store, const std::wstring&) {
                                      ASSERT_TRUE(store.WriteText("RegIDs", "AAA,BBB"));
                                    }},
                    StampChangeCase{"Deleted",
                                    [](RegistrySettingsStore& store, const std::wstring&) {
                                      ASSERT_TRUE(store.Delete("RegIDs"));
                                    }},
                    StampChangeCase{"AddedByAnotherProgram",
                                    [](RegistrySettingsStore&, const std::wstring& key) {
                                      const DWORD one = 1;
                                      ASSERT_EQ(
                                          RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Log",
                                                          REG_DWORD, &one, sizeof one),
                                          ERROR_SUCCESS);
                                    }},
                    StampChangeCase{"KeyRemoved",
                                    [](RegistrySettingsStore&, const std::wstring& key) {
                                      ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()),
                                                ERROR_SUCCESS);
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// The stamp once the key has settled; waits at most a few settling times.
std::optional<SettingsStamp> SettledStamp(RegistrySettingsStore& store) {
  const auto deadline = std::chrono::steady_clock::now() + 20 * kRegistrySettleTime;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto stamp = store.ChangeStamp()) return stamp;
    std::this_thread::sleep_for(kRegistrySettleTime / 10);
  }
  return std::nullopt;
}

// A rewrite that keeps the key's shape shows only in its write time, which advances in clock
// ticks: the settling time lets the tick pass before a stamp is given.
TEST_F(RegistrySettingsStoreTest, RewriteOfTheSameSizeChangesTheSettledStamp) {
  ASSERT_TRUE(store_.WriteText("RegIDs", "AAA"));
  const auto before = SettledStamp(store_);
  ASSERT_TRUE(before);

  ASSERT_TRUE(store_.WriteText("RegIDs", "BBB"));
  const auto after = SettledStamp(store_);
  ASSERT_TRUE(after);
  EXPECT_NE(after, before);
}

}  // namespace
}  // namespace vo
