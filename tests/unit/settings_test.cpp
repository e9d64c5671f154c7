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
  void AddPlayer(bool active, bool present) {
    PlayerEntry entry;
    entry.displayName = "den (den.local.)";
    entry.active = active;
    entry.present = present;
    state_.foundPlayers.Append(entry);
  }

  FakeServices services_;
  test::FakeSettingsStore& store_ = services_.settingsStore;
  HelperState state_{services_.MakePlatform()};
};

TEST_F(SettingsTest, LoadWithNothingStoredGivesDefaults) {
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
  HelperState bare{Platform{}};
  bare.ReplaceSettings(ChangedSettings(1234, 1));
  LoadSettings(bare);
  EXPECT_EQ(bare.CurrentSettings().port, 1234);
}

TEST_F(SettingsTest, SaveWritesTheFourNumbersOnly) {
  state_.ReplaceSettings(ChangedSettings(8911, 2));

  EXPECT_TRUE(SaveSettings(state_));

  const std::map<std::string, std::uint32_t> expected = {
      {"Tray", 0}, {"Log", 1}, {"Mode", 2}, {"Port", 8911}};
  EXPECT_EQ(store_.numbers, expected);
  EXPECT_TRUE(store_.texts.empty());
}

TEST_F(SettingsTest, PortSurvivesSaveAndLoadWhateverItsValue) {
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
  HelperState bare{Platform{}};
  EXPECT_FALSE(SaveSettings(bare));
}

// The two stored texts: a missing value leaves what the helper holds.
TEST_F(SettingsTest, StoredTextsLoadOnlyWhenPresent) {
  struct Case {
    const char* name;
    void (*load)(HelperState&);
    std::string HelperState::*field;
    std::mutex HelperState::*guard;
  };
  const Case cases[] = {
      {"RegIDs", LoadPairedPhoneIds, &HelperState::pairedPhoneIds, &HelperState::pairedPhonesMutex},
      {"RegITunes", LoadRememberedPlayer, &HelperState::rememberedPlayer,
       &HelperState::rememberedPlayerMutex},
  };
  for (const Case& c : cases) {
    auto held = [&] {
      std::lock_guard lock(state_.*c.guard);
      return state_.*c.field;
    };
    state_.*c.field = "held";
    c.load(state_);
    EXPECT_EQ(held(), "held") << c.name;

    store_.texts[c.name] = "B2,Jürgens Bibliothek";
    c.load(state_);
    EXPECT_EQ(held(), "B2,Jürgens Bibliothek") << c.name;
  }
}

TEST_F(SettingsTest, PairedPhonesSaveWritesOrDeletes) {
  state_.pairedPhoneIds = "A1,B2";
  EXPECT_TRUE(SavePairedPhoneIds(state_));
  EXPECT_EQ(store_.texts["RegIDs"], "A1,B2");

  state_.pairedPhoneIds.clear();
  EXPECT_TRUE(SavePairedPhoneIds(state_));
  EXPECT_EQ(store_.texts.count("RegIDs"), 0u);

  store_.failWrites = true;
  EXPECT_FALSE(SavePairedPhoneIds(state_));
}

TEST_F(SettingsTest, RememberedPlayerSavedOnlyWithAnActivePlayer) {
  struct Case {
    const char* name;
    bool active;
    bool present;
    bool saved;
  };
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
