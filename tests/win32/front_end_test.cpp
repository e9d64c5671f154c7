// The Win32 front end driven as a user and other starts of the program would: see
// front_end_session.h.
#include <gtest/gtest.h>

// The shell's header and the common controls' need the Windows header before them.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include "app/config_window_controls.h"
#include "app/tray_icon.h"
#include "front_end_session.h"
#include "pairing/pairing_window_controls.h"
#include "ui/win32/win32_tray_icon.h"

namespace vo::test {
namespace {

constexpr wchar_t kCaption[] = L"Vuvarer Ovozed";

void StoreAdvancedLayout(FakeServices& services, FakeAutostartEntry&) {
  services.settingsStore.numbers["Mode"] = 1;
}

// Whether the shell holds the window's notification-area icon: only an icon that is there can be
// changed.
bool IconInTray(HWND window) {
  NOTIFYICONDATAW record{};
  record.cbSize = sizeof record;
  record.hWnd = window;
  record.uID = kTrayIconId;
  return Shell_NotifyIconW(NIM_MODIFY, &record) != FALSE;
}

TEST(Win32FrontEnd, BackgroundStartKeepsTheWindowHiddenUntilAShowRequest) {
  FrontEndSession session(/*interactive=*/false);
  ASSERT_NE(session.Window(), nullptr);
  // A "/server" start's message is answered once the loop runs, and shows nothing.
  SendMessageW(session.Window(), kServerMessage, 0, 0);
  EXPECT_FALSE(IsWindowVisible(session.Window()));
  EXPECT_FALSE(ThreadWatch::WasShown(session.Window()));
  EXPECT_FALSE(session.State().windowMayShow);

  SendMessageW(session.Window(), kShowMessage, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(session.Window()) != FALSE; }));
  EXPECT_TRUE(session.State().windowMayShow);
}

TEST(Win32FrontEnd, InteractiveStartShowsTheWindowAndAShowRequestRestoresIt) {
  FrontEndSession session(/*interactive=*/true);
  ASSERT_TRUE(IsWindowVisible(session.Window()));
  EXPECT_TRUE(ThreadWatch::WasShown(session.Window()));
  // Its taskbar button and title bar carry the emblem.
  EXPECT_NE(SendMessageW(session.Window(), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(session.Window(), WM_GETICON, ICON_SMALL, 0), 0);
  ShowWindow(session.Window(), SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(session.Window()) != FALSE; }));
  SendMessageW(session.Window(), kShowMessage, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsIconic(session.Window()); }));
  EXPECT_TRUE(IsWindowVisible(session.Window()));
}

TEST(Win32FrontEnd, KillMessageEndsTheLoop) {
  FrontEndSession session(/*interactive=*/false);
  ASSERT_NE(session.Window(), nullptr);
  SendMessageW(session.Window(), kKillMessage, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return session.Ended(); }));
  EXPECT_EQ(session.Result(), 0);
  EXPECT_FALSE(IsWindow(session.Window()));
}

TEST(Win32FrontEnd, ModeSwitchTurnsBetweenTheTwoLayouts) {
  FrontEndSession session(/*interactive=*/true);
  const auto basicShows = [&] {
    return session.Shows(kSetupPairingButton) && session.Shows(kPlayerNotConnectedIcon) &&
           !session.Shows(kPlayerListControl) && !session.Shows(kPortEdit);
  };
  EXPECT_TRUE(basicShows());
  EXPECT_EQ(TextOf(session.Control(kModeSwitchButton)), L"Switch to Advanced Mode");

  Click(session.Control(kModeSwitchButton));
  EXPECT_FALSE(session.Shows(kSetupPairingButton));
  EXPECT_FALSE(session.Shows(kPlayerNotConnectedIcon));
  EXPECT_TRUE(session.Shows(kPlayerListControl));
  EXPECT_TRUE(session.Shows(kPortEdit));
  EXPECT_TRUE(session.Shows(kForgetDevicesButton));
  EXPECT_EQ(TextOf(session.Control(kModeSwitchButton)), L"Switch to Basic Mode");
  EXPECT_EQ(TextOf(session.Control(kPortEdit)), L"8910");

  Click(session.Control(kModeSwitchButton));
  EXPECT_TRUE(basicShows());
  // The mode is stored only by Close.
  EXPECT_FALSE(session.Services().settingsStore.numbers.contains("Mode"));
}

TEST(Win32FrontEnd, SetActiveIsEnabledExactlyWhileAPlayerIsSelected) {
  FrontEndSession session(/*interactive=*/true, StoreAdvancedLayout);
  PlayerListView* players = session.State().playerList.load();
  ASSERT_NE(players, nullptr);
  // Rows come from the helper's other threads, as discovery adds them.
  std::thread([players] {
    players->InsertRow(0, "Study");
    players->InsertRow(0, "Kitchen");
  }).join();
  HWND list = session.Control(kPlayerListControl);
  ASSERT_TRUE(WaitUntil([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 2; }));
  EXPECT_FALSE(session.Enabled(kSetActiveButton));

  LVITEMW selected{};
  selected.stateMask = LVIS_SELECTED;
  selected.state = LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&selected));
  EXPECT_TRUE(session.Enabled(kSetActiveButton));
  EXPECT_EQ(players->SelectedRow(), std::optional<std::size_t>(1));
  EXPECT_EQ(players->RowText(1), "Study");

  // The selected row goes: nothing is selected, and Set Active has nothing to act on.
  std::thread([players] { players->DeleteRow(1); }).join();
  session.Sync();
  EXPECT_TRUE(WaitUntil([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 1; }));
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
  EXPECT_EQ(players->SelectedRow(), std::nullopt);
}

TEST(Win32FrontEnd, UncheckingEnabledShowsTheWarningAndDisablesTheTrayBox) {
  FrontEndSession session(/*interactive=*/true, StoreAdvancedLayout);
  ASSERT_TRUE(session.Checked(kEnabledCheckBox));  // the first run
  EXPECT_FALSE(session.Shows(kCloseWarningLabel));
  EXPECT_TRUE(session.Enabled(kTrayCheckBox));

  Click(session.Control(kEnabledCheckBox));
  EXPECT_TRUE(session.Shows(kCloseWarningLabel));
  EXPECT_FALSE(session.Enabled(kTrayCheckBox));

  Click(session.Control(kEnabledCheckBox));
  EXPECT_FALSE(session.Shows(kCloseWarningLabel));
  EXPECT_TRUE(session.Enabled(kTrayCheckBox));
}

TEST(Win32FrontEnd, ForgetQuestionIsAnsweredInAMessageBoxOfTheWindow) {
  struct Case {
    int button;
    bool forgotten;
  };
  for (const Case& c : {Case{IDNO, false}, Case{IDYES, true}}) {
    SCOPED_TRACE(c.button);
    FrontEndSession session(/*interactive=*/true, [](FakeServices& services, auto&) {
      services.settingsStore.numbers["Mode"] = 1;
      services.settingsStore.texts["RegIDs"] = "phone-1";
    });
    {
      std::lock_guard lock(session.State().pairedPhonesMutex);
      session.State().pairedPhoneIds = "phone-1";
    }
    ClickLater(session.Control(kForgetDevicesButton));
    ASSERT_TRUE(session.Answer(kCaption, c.button));
    EXPECT_EQ(session.AnsweredText(), L"Do you want to forget all paired devices?");
    EXPECT_EQ(session.Services().settingsStore.texts.contains("RegIDs"), !c.forgotten);
    std::lock_guard lock(session.State().pairedPhonesMutex);
    EXPECT_EQ(session.State().pairedPhoneIds.empty(), c.forgotten);
  }
}

TEST(Win32FrontEnd, CloseHidesWhileEnabledAndEndsTheHelperOtherwise) {
  struct Case {
    bool enabled;
    bool ends;
    bool autostartAfter;
  };
  for (const Case& c : {Case{true, false, true}, Case{false, true, false}}) {
    SCOPED_TRACE(c.enabled);
    FrontEndSession session(/*interactive=*/true);
    if (!c.enabled) Click(session.Control(kEnabledCheckBox));
    Click(session.Control(kCloseButton));
    if (c.ends) {
      EXPECT_TRUE(WaitUntil([&] { return session.Ended(); }));
    } else {
      EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(session.Window()); }));
      EXPECT_FALSE(session.State().windowMayShow);
    }
    EXPECT_EQ(session.Autostart().exists, c.autostartAfter);
    EXPECT_EQ(session.Services().settingsStore.numbers.at("Port"), 8910u);
  }
}

TEST(Win32FrontEnd, EscapeHidesWithoutSavingTheTypedPort) {
  FrontEndSession session(/*interactive=*/true, StoreAdvancedLayout);
  SendMessageW(session.Control(kPortEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"9000"));
  SendMessageW(session.Window(), WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(session.Window()); }));
  EXPECT_FALSE(session.Services().settingsStore.numbers.contains("Port"));
  // Typed, not saved: the next Close takes it.
  SendMessageW(session.Window(), kShowMessage, 0, 0);
  Click(session.Control(kCloseButton));
  EXPECT_EQ(session.Services().settingsStore.numbers.at("Port"), 9000u);
}

TEST(Win32FrontEnd, RefusedPortIsSaidAndTheKeptPortShownAgain) {
  FrontEndSession session(/*interactive=*/true, StoreAdvancedLayout);
  SendMessageW(session.Control(kPortEdit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"70000"));
  ClickLater(session.Control(kCloseButton));
  ASSERT_TRUE(session.Answer(kCaption, IDOK));
  EXPECT_NE(session.AnsweredText().find(L"8910"), std::wstring::npos);
  EXPECT_EQ(TextOf(session.Control(kPortEdit)), L"8910");
  // The window stays for the user to correct the port.
  EXPECT_TRUE(IsWindowVisible(session.Window()));
}

TEST(Win32FrontEnd, UpdateCheckAnswersInTheWindowAndAnAcceptedOfferEndsTheHelper) {
  struct Case {
    const char* versionFile;
    const wchar_t* caption;
    bool ends;
  };
  for (const Case& c :
       {Case{"1.66", kCaption, false}, Case{"1.67\r\n", L"Vuvarer Ovozed update", true}}) {
    SCOPED_TRACE(c.versionFile);
    FrontEndSession session(/*interactive=*/true, [&](FakeServices& services, auto&) {
      services.settingsStore.texts["UpdateUrl"] = "http://updates.example/";
      services.httpClient.replies["/Downloads/VuvarerOvozed/win-ver"] =
          ReplyWith(200, c.versionFile);
    });
    ASSERT_TRUE(session.Enabled(kCheckUpdatesButton));
    // The download runs on a worker; its answer comes back to the window's thread.
    Click(session.Control(kCheckUpdatesButton));
    ASSERT_TRUE(session.Answer(c.caption, IDOK));
    if (c.ends) {
      EXPECT_TRUE(WaitUntil([&] { return session.Ended(); }));
    } else {
      session.Sync();
      EXPECT_FALSE(session.Ended());
    }
    EXPECT_EQ(session.OpenedUrls().size(), c.ends ? 1u : 0u);
  }
}

TEST(Win32FrontEnd, TrayIconFollowsTheTraySettingAndItsClicks) {
  FrontEndSession session(/*interactive=*/false, StoreAdvancedLayout);
  session.Sync();
  ASSERT_TRUE(IconInTray(session.Window()));
  // A single click does nothing; a double click shows the hidden window.
  SendMessageW(session.Window(), kTrayMessage, kTrayIconId, WM_LBUTTONUP);
  EXPECT_FALSE(IsWindowVisible(session.Window()));
  SendMessageW(session.Window(), kTrayMessage, kTrayIconId, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(session.Window()) != FALSE; }));

  // Unchecking "Display Tray Icon" and pressing Close takes the icon away at once.
  Click(session.Control(kTrayCheckBox));
  Click(session.Control(kCloseButton));
  session.Sync();
  EXPECT_FALSE(IconInTray(session.Window()));
  EXPECT_EQ(session.Services().settingsStore.numbers.at("Tray"), 0u);
}

TEST(Win32FrontEnd, TrayMenuOffersOptionsAndDisable) {
  FrontEndSession session(/*interactive=*/false, [](FakeServices&, FakeAutostartEntry& autostart) {
    autostart.exists = true;
  });
  PostMessageW(session.Window(), kTrayMessage, kTrayIconId, WM_RBUTTONDOWN);
  HWND menu = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu) &&
           GetWindowThreadProcessId(menu, nullptr) == session.Thread();
  }));
  // The first item, "Options...", chosen with the keyboard.
  PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(session.Window()) != FALSE; }));

  // "Disable Vuvarer Ovozed": the icon and the autostart entry go, and so does the helper.
  SendMessageW(session.Window(), WM_COMMAND, kTrayDisableCommand, 0);
  EXPECT_TRUE(WaitUntil([&] { return session.Ended(); }));
  EXPECT_FALSE(session.Autostart().exists);
  EXPECT_FALSE(IconInTray(session.Window()));
}

TEST(Win32FrontEnd, PairingWindowWalksItsPages) {
  FrontEndSession session(/*interactive=*/true);
  ClickLater(session.Control(kSetupPairingButton));
  HWND pairing = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    pairing = ThreadWindowTitled(session.Thread(), L"Setup Pairing");
    return pairing && IsWindowVisible(pairing);
  }));
  const auto shows = [&](int id) { return IsWindowVisible(GetDlgItem(pairing, id)) != FALSE; };
  EXPECT_EQ(GetWindow(pairing, GW_OWNER), session.Window());
  EXPECT_TRUE(shows(kPlayerIllustration));
  EXPECT_TRUE(shows(kWizardNextButton));
  EXPECT_FALSE(shows(kWizardPreviousButton));
  EXPECT_FALSE(shows(kPasscodeText));
  EXPECT_TRUE(session.State().wizardOpen);

  Click(GetDlgItem(pairing, kWizardNextButton));
  EXPECT_TRUE(shows(kPasscodeText));
  EXPECT_TRUE(shows(kWizardPreviousButton));
  EXPECT_FALSE(shows(kWizardNextButton));
  const std::wstring passcode = TextOf(GetDlgItem(pairing, kPasscodeText));
  EXPECT_EQ(passcode.size(), 4u);
  // The phone's progress arrives from other threads and shows at the refresh message.
  EXPECT_TRUE(shows(kServerContactNotDoneMark));
  session.State().phoneContactedServer = true;
  SendMessageW(pairing, 1025, 0, 0);
  EXPECT_TRUE(shows(kServerContactDoneMark));
  EXPECT_FALSE(shows(kServerContactNotDoneMark));
  // A worker's refresh of the window's Dialog does the same, without waiting for the window.
  session.State().phoneContactedHelper = true;
  std::thread([&] { session.State().wizardWindow.load()->Refresh(); }).join();
  EXPECT_TRUE(WaitUntil([&] { return shows(kHelperContactDoneMark); }));

  // The right third of the header strip: the manual page, neither Next nor Previous.
  HWND strip = GetDlgItem(pairing, kHeaderStrip);
  RECT client{};
  GetClientRect(strip, &client);
  SendMessageW(strip, WM_LBUTTONUP, 0, MAKELPARAM(client.right - 2, client.bottom / 2));
  EXPECT_EQ(session.State().wizardPage, kManualPage);
  EXPECT_TRUE(shows(kAddressesText));
  EXPECT_FALSE(shows(kWizardNextButton));
  EXPECT_FALSE(shows(kWizardPreviousButton));
  EXPECT_EQ(TextOf(GetDlgItem(pairing, kPasscodeText)), passcode);

  Click(GetDlgItem(pairing, kWizardCloseButton));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(pairing); }));
  EXPECT_FALSE(session.State().wizardOpen);
  EXPECT_EQ(session.State().wizardWindow.load(), nullptr);
  // The configuration window goes on.
  EXPECT_TRUE(IsWindowVisible(session.Window()));
}

TEST(Win32FrontEnd, KillMessageEndsAnOpenPairingWindowToo) {
  FrontEndSession session(/*interactive=*/true);
  ClickLater(session.Control(kSetupPairingButton));
  ASSERT_TRUE(WaitUntil([&] { return ThreadWindowTitled(session.Thread(), L"Setup Pairing"); }));
  SendMessageW(session.Window(), kKillMessage, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return session.Ended(); }));
  EXPECT_FALSE(session.State().wizardOpen);
}

}  // namespace
}  // namespace vo::test
