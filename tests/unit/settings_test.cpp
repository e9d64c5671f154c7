/*
 * Tests the loading and saving of the helper's settings through a fake settings store, together
 * with the paired phone identifier list and the remembered player name that are stored beside
 * them. The fixture builds FakeServices, keeps a reference to its settingsStore, and creates a
 * HelperState from MakePlatform(), so every read and write the state makes goes to the fake's
 * numbers and texts maps, where the tests inspect them. A HelperState built from an empty Platform
 * stands for a helper with no store. The fake's failWrites, stampKnown and textReads fields drive
 * write failures and count text reads.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "unit/fakes.h"

namespace vo {
namespace {

using test::FakeServices;

// Settings that differ from every default.
Settings ChangedSettings(int port, std::uint32_t mode) {
  // relayHost is set to non-empty text because its default, checked below, is empty.
  Settings settings;
  settings.port = port;
  settings.logEnabled = true;
  settings.trayIcon = false;
  settings.mode = mode;
  settings.relayHost = "relay.example";
  return settings;
}

class SettingsTest : public testing::Test {
 protected:
  // Appends only to foundPlayers, with no list window involved. That is enough for
  // SaveRememberedPlayer, which looks for an entry that is both active and present.
  void AddPlayer(bool active, bool present) {
    PlayerEntry entry;
    entry.displayName = "den (den.local.)";
    entry.active = active;
    entry.present = present;
    state_.foundPlayers.Append(entry);
  }

  FakeServices services_;
  test::FakeSettingsStore& store_ = services_.settingsStore;
  // Members initialise in declaration order: store_ and state_ depend on services_, so services_
  // must stay first.
  HelperState state_{services_.MakePlatform()};
};

TEST_F(SettingsTest, LoadWithNothingStoredGivesDefaults) {
  // The state is filled with non-default values first, so the checks below prove that the defaults
  // were written rather than merely left in place.
  state_.ReplaceSettings(ChangedSettings(1, 1));
  state_.log.SetEnabled(true);

  LoadSettings(state_);

  Settings loaded = state_.CurrentSettings();
  EXPECT_EQ(loaded.port, 8910);
  EXPECT_FALSE(loaded.logEnabled);
  EXPECT_TRUE(loaded.trayIcon);
  EXPECT_EQ(loaded.mode, 0u);
  EXPECT_EQ(loaded.relayHost, "");
  EXPECT_FALSE(state_.log.Enabled());
}

TEST_F(SettingsTest, LoadTakesStoredValues) {
  // Log is stored as 5, not 1, and still loads as enabled. The text keys are the ones LoadSettings
  // reads for each string field.
  store_.numbers = {{"Port", 9000}, {"Log", 5}, {"Tray", 0}, {"Mode", 2}};
  store_.texts = {{"PlayerProcess", "player"},
                  {"PlayerLaunch", "player --background"},
                  {"MdnsInterfaces", "eth0,wlan0"},
                  {"RelayHost", "relay.example"},
                  {"UpdateUrl", "http://update.example/ver"}};

  LoadSettings(state_);

  Settings loaded = state_.CurrentSettings();
  EXPECT_EQ(loaded.port, 9000);
  EXPECT_TRUE(loaded.logEnabled);
  EXPECT_FALSE(loaded.trayIcon);
  EXPECT_EQ(loaded.mode, 2u);  // kept as stored, not squeezed to basic or advanced
  EXPECT_EQ(loaded.playerProcess, "player");
  EXPECT_EQ(loaded.playerLaunch, "player --background");
  EXPECT_EQ(loaded.mdnsInterfaces, "eth0,wlan0");
  EXPECT_EQ(loaded.relayHost, "relay.example");
  EXPECT_EQ(loaded.updateUrl, "http://update.example/ver");
  EXPECT_TRUE(state_.log.Enabled());
}

TEST_F(SettingsTest, LoadWithoutStoreKeepsSettings) {
  // With no store, LoadSettings leaves the previous settings untouched instead of resetting them
  // to defaults.
  HelperState bare{Platform{}};
  bare.ReplaceSettings(ChangedSettings(1234, 1));
  LoadSettings(bare);
  EXPECT_EQ(bare.CurrentSettings().port, 1234);
}

// Only Tray, Log, Mode and Port are written, with booleans as 0 or 1. The relayHost text set by
// ChangedSettings is not saved, so the texts map stays empty.
TEST_F(SettingsTest, SaveWritesTheFourNumbersOnly) {
  state_.ReplaceSettings(ChangedSettings(8911, 2));

  EXPECT_TRUE(SaveSettings(state_));

  const std::map<std::string, std::uint32_t> expected = {
      {"Tray", 0}, {"Log", 1}, {"Mode", 2}, {"Port", 8911}};
  EXPECT_EQ(store_.numbers, expected);
  EXPECT_TRUE(store_.texts.empty());
}

TEST_F(SettingsTest, PortSurvivesSaveAndLoadWhateverItsValue) {
  // Negative and above-65535 ports come back unchanged, so nothing on the save or load path clamps
  // them. ASSERT ends the loop at the first failed save.
  for (int port : {0, 1, 8910, 65535, 70000, -1}) {
    Settings changed;
    changed.port = port;
    state_.ReplaceSettings(changed);
    ASSERT_TRUE(SaveSettings(state_));
    state_.ReplaceSettings(Settings{});
    LoadSettings(state_);
    EXPECT_EQ(state_.CurrentSettings().port, port);
  }
}

TEST_F(SettingsTest, SaveReportsFailedWrites) {
  store_.failWrites = true;
  EXPECT_FALSE(SaveSettings(state_));
  // The second failure source is a helper that has no store at all.
  HelperState bare{Platform{}};
  EXPECT_FALSE(SaveSettings(bare));
}

// The two stored texts: a missing value leaves what the helper holds.
TEST_F(SettingsTest, StoredTextsLoadOnlyWhenPresent) {
  // Member pointers let one loop check both stored texts: load is the function under test, field
  // is the HelperState member it fills, and guard is the mutex that held() locks to read it.
  struct Case {
    const char* name;
    void (*load)(HelperState&);
    std::string HelperState::*field;
    std::mutex HelperState::*guard;
  };
  const Case cases[] = {
      {"RegIDs", RefreshPairedPhoneIds, &HelperState::pairedPhoneIds,
       &HelperState::pairedPhonesMutex},
      {"RegITunes", LoadRememberedPlayer, &HelperState::rememberedPlayer,
       &HelperState::rememberedPlayerMutex},
  };
  for (const Case& c : cases) {
    auto held = [&] {
      std::lock_guard lock(state_.*c.guard);
      return state_.*c.field;
    };
    state_.*c.field = "held";
    // Nothing is stored yet, so the first load must keep "held".
    c.load(state_);
    EXPECT_EQ(held(), "held") << c.name;

    // The comma and the non-ASCII letter show that the text is copied verbatim.
    store_.texts[c.name] = "B2,Jürgens Bibliothek";
    c.load(state_);
    EXPECT_EQ(held(), "B2,Jürgens Bibliothek") << c.name;
  }
}

// RefreshPairedPhoneIds rereads the text only when the store's change stamp differs from the last
// one seen, and textReads counts the reads. Two calls after each change give one read. Once
// stampKnown is false, every call reads, which is why the count goes from 2 to 4.
TEST_F(SettingsTest, PairedPhonesAreReadAgainOnlyWhenTheStoreChanged) {
  store_.texts["RegIDs"] = "A1";
  RefreshPairedPhoneIds(state_);
  RefreshPairedPhoneIds(state_);
  EXPECT_EQ(store_.textReads, 1);
  EXPECT_EQ(state_.pairedPhoneIds, "A1");

  store_.texts["RegIDs"] = "B2";  // changed outside the helper
  RefreshPairedPhoneIds(state_);
  RefreshPairedPhoneIds(state_);
  EXPECT_EQ(store_.textReads, 2);
  EXPECT_EQ(state_.pairedPhoneIds, "B2");

  store_.stampKnown = false;
  RefreshPairedPhoneIds(state_);
  RefreshPairedPhoneIds(state_);
  EXPECT_EQ(store_.textReads, 4);
}

// "P<first>,P<first+1>,..." with count identifiers.
std::string PhoneIds(std::size_t first, std::size_t count) {
  // For example, PhoneIds(1, 3) gives "P1,P2,P3".
  std::string list;
  for (std::size_t i = first; i < first + count; ++i) {
    if (!list.empty()) list += ',';
    list += 'P';
    list += std::to_string(i);
  }
  return list;
}

TEST_F(SettingsTest, AddedPhoneIsStoredAndTheEarliestMakeRoom) {
  struct Case {
    const char* name;
    std::string before;
    std::string id;
    std::string after;
  };
  // The list is capped at kMaxPairedPhones entries. A full list of P0 onwards loses P0, and the
  // new id is appended. A list of kMaxPairedPhones + 5 entries keeps only the last
  // kMaxPairedPhones - 1 entries, P6 to P(kMaxPairedPhones + 4), before the new id. An id that is
  // already present still returns true and leaves the list as it was.
  const Case cases[] = {
      {"First", "", "A", "A"},
      {"Appended", "A,B", "C", "A,B,C"},
      {"AlreadyPaired", "A,B", "A", "A,B"},
      {"StrayCommasDropped", ",A,,B,", "C", "A,B,C"},
      {"FullDropsTheEarliest", PhoneIds(0, kMaxPairedPhones), "new",
       PhoneIds(1, kMaxPairedPhones - 1) + ",new"},
      {"OverfullByHandKeepsTheLatest", PhoneIds(0, kMaxPairedPhones + 5), "new",
       PhoneIds(6, kMaxPairedPhones - 1) + ",new"},
  };
  for (const Case& c : cases) {
    // Each case uses fresh services, so the store and the memory copy both start from the case's
    // before value.
    FakeServices services;
    HelperState state{services.MakePlatform()};
    services.settingsStore.texts["RegIDs"] = c.before;
    state.pairedPhoneIds = c.before;
    EXPECT_TRUE(AddPairedPhone(state, c.id)) << c.name;
    EXPECT_EQ(services.settingsStore.texts["RegIDs"], c.after) << c.name;
    EXPECT_EQ(state.pairedPhoneIds, c.after) << c.name;
  }
}

TEST_F(SettingsTest, PhoneThatCannotBeStoredIsNotAdded) {
  // Rejected inputs: a failing write, an id containing a comma, an empty id, and a helper with no
  // store. In every case, neither the memory copy nor the stored text changes.
  store_.texts["RegIDs"] = state_.pairedPhoneIds = "A";
  store_.failWrites = true;
  EXPECT_FALSE(AddPairedPhone(state_, "B"));
  store_.failWrites = false;
  EXPECT_FALSE(AddPairedPhone(state_, "B,C"));
  EXPECT_FALSE(AddPairedPhone(state_, ""));
  EXPECT_EQ(state_.pairedPhoneIds, "A");
  EXPECT_EQ(store_.texts["RegIDs"], "A");

  HelperState bare{Platform{}};
  EXPECT_FALSE(AddPairedPhone(bare, "B"));
  EXPECT_EQ(bare.pairedPhoneIds, "");
}

TEST_F(SettingsTest, RememberedPlayerSavedOnlyWithAnActivePlayer) {
  struct Case {
    const char* name;
    bool active;
    bool present;
    bool saved;
  };
  // The remembered player is written only when some entry is both active and present. In every
  // other row the store keeps "earlier".
  const Case cases[] = {
      {"NoPlayers", false, false, false},
      {"ActiveButGone", true, false, false},
      {"PresentNotActive", false, true, false},
      {"ActiveAndPresent", true, true, true},
  };
  for (const Case& c : cases) {
    FakeServices services;
    HelperState state{services.MakePlatform()};
    if (c.active || c.present) {
      PlayerEntry entry;
      entry.active = c.active;
      entry.present = c.present;
      state.foundPlayers.Append(entry);
    }
    services.settingsStore.texts["RegITunes"] = "earlier";
    state.rememberedPlayer = "Libraryden";
    SaveRememberedPlayer(state);
    EXPECT_EQ(services.settingsStore.texts["RegITunes"], c.saved ? "Libraryden" : "earlier")
        << c.name;
  }
}

// rememberedPlayer is still empty here, and saving it with an active, present player removes the
// RegITunes value rather than storing empty text.
TEST_F(SettingsTest, EmptyRememberedPlayerDeletesTheValue) {
  AddPlayer(true, true);
  store_.texts["RegITunes"] = "earlier";
  SaveRememberedPlayer(state_);
  EXPECT_EQ(store_.texts.count("RegITunes"), 0u);
}

TEST(PhoneIds, ValidIdentifiers) {
  struct Case {
    std::string id;
    bool valid;
  };
  // An id is valid when it is non-empty and has no comma and no control character: tab, CR/LF,
  // zero byte and DEL are all refused, while blanks and non-ASCII UTF-8 pass. The four-character
  // constructor keeps the zero byte in the string.
  const Case cases[] = {
      {"A1B2C3D4E5F60718", true},
      {"x", true},
      {"phone with blanks", true},
      {"Jürgens Telefon", true},
      {"", false},
      {",", false},
      {"A1,B2", false},
      {"A1\r\nRegIDs=evil", false},
      {"tab\there", false},
      {std::string("nul\0", 4), false},
      {"del\x7f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidPhoneId(c.id), c.valid) << c.id;
}

TEST(PhoneIds, ListMembershipIsByWholeItem) {
  struct Case {
    const char* list;
    std::string id;
    bool contained;
  };
  // Matching is against whole comma-separated items, compared exactly. An empty id never matches,
  // even when the list contains empty items.
  const Case cases[] = {
      {"ABC", "ABC", true},
      {"ABC,DEF,GHI", "ABC", true},
      {"ABC,DEF,GHI", "DEF", true},
      {"ABC,DEF,GHI", "GHI", true},
      {"ABC,DEF,GHI", "AB", false},    // part of an item
      {"ABC,DEF,GHI", "BC", false},    // end of an item
      {"ABC,DEF,GHI", "C,D", false},   // across the separator
      {"ABC,DEF,GHI", "ABC,", false},  // with the separator
      {"ABC,DEF,GHI", "ABCD", false},
      {"ABC,DEF,GHI", "abc", false},  // identifiers are compared exactly
      {"ABC,DEF,GHI", "", false},
      {"ABC,,DEF,", "", false},  // empty items never admit an empty identifier
      {"", "", false},
      {"", "ABC", false},
      {"ABC,ABC", "ABC", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PhoneIdListContains(c.list, c.id), c.contained)
        << "list '" << c.list << "' id '" << c.id << "'";
  }
}

}  // namespace
}  // namespace vo
