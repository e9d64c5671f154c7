// A phone pairs with the desktop helper as a user sets it up: the helper runs in this process
// with the platform services and threads the program uses, its pairing window open; the player
// double, our relay server and the phone double run on loopback. The phone finds the helper
// through the relay with the passcode the window shows, then pairs with it, and the window's four
// progress rows turn done one after the other.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <chrono>
#include <memory>
#include <string>

#include "app/helper_threads.h"
#include "app/settings.h"
#include "discovery/player_list.h"
#include "gui/pairing_window_session.h"
#include "platform/dnssd/loaded_dnssd_api.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/ini_settings_store.h"
#include "platform/linux/proc_process_control.h"
#include "platform/portable/steady_clock.h"
#include "platform/posix/local_addresses.h"
#include "platform/posix/posix_socket.h"
#include "support/child_process.h"
#include "support/private_network.h"
#include "ui/qt/qt_pairing_window.h"
#include "unit/scoped_environment.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using namespace gui;

const std::string kToolsDir = VO_TOOLS_DIR;
constexpr char kPhoneId[] = "0000000000000001";

// The player named by hand, as --player names it.
void AddPlayerAt(HelperState& state, int port) {
  PlayerEntry entry;
  entry.displayName = "127.0.0.1 (127.0.0.1:" + std::to_string(port) + ")";
  entry.libraryName = kUnknownLibraryName;
  entry.lastSeen = state.platform.clock->TickMs();
  entry.address = "127.0.0.1";
  entry.hostLabel = "127.0.0.1";
  entry.present = true;
  entry.dacpPort = static_cast<std::uint16_t>(port);
  entry.addedByHand = true;
  AddFoundPlayer(state, std::move(entry));
}

// The phone double's one request; its standard output, or why it failed.
testing::RunResult Phone(const testing::TempHome& home, int port,
                         const std::vector<std::string>& request) {
  std::vector<std::string> arguments{"--port", std::to_string(port)};
  arguments.insert(arguments.end(), request.begin(), request.end());
  return testing::RunProgram(kToolsDir + "/phone-client", arguments, home.Environment());
}

TEST(PairingEndToEnd, PhoneFindsTheHelperThroughTheRelayAndPairsWithTheShownPasscode) {
  if (!testing::InPrivateNetwork()) GTEST_SKIP() << "the helper announces itself: needs root";
  testing::TempHome home;
  auto player = testing::StartListening(kToolsDir + "/dacp-player", {}, home);
  ASSERT_NE(player.port, 0) << player.process->Errors();
  auto relay = testing::StartListening(kToolsDir + "/relay-server", {}, home);
  ASSERT_NE(relay.port, 0) << relay.process->Errors();
  home.WriteSettings("RelayHost=127.0.0.1:" + std::to_string(relay.port) + "\n");

  IniSettingsStore settingsStore(home.SettingsFile());
  CurlHttpClient httpClient;
  ProcProcessControl processes;
  SteadyClock clock;
  // The DNS-SD library as built, where the program would find it beside itself.
  test::ScopedEnvironment environment;
  environment.Set("VO_DNSSD_LIBRARY", VO_DNSSD_LIBRARY);
  std::string dnsSdError;
  std::unique_ptr<LoadedDnsSdApi> dnsSd = LoadedDnsSdApi::Load(&dnsSdError);
  ASSERT_NE(dnsSd, nullptr) << dnsSdError;
  HelperState state(
      Platform{&settingsStore, &httpClient, &processes, &clock, home.Root(), dnsSd.get()},
      home.Root() + "/VuvarerOvozed.txt");
  LoadSettings(state);
  AddPlayerAt(state, player.port);
  std::unique_ptr<SocketServer> listener = OpenSocketServer(0, "127.0.0.1");

  QWidget owner;
  // Made before the helper's threads and kept until they are joined: they reach it by the state.
  QtPairingWindow pairing(state, &owner);
  HelperThreads threads(state, *listener, dnsSd.get(), LocalIpv4Addresses());

  RunWithUser(pairing, owner, state, [&](QDialog& window) {
    ASSERT_TRUE(relay.process->WaitForText("GET /pair/create", kShowTimeout));
    ClickHeaderThird(window, kPhonePage);
    EXPECT_TRUE(WaitUntil([&] { return ShowsDone(window, kRelayRequestMarks); }, kShowTimeout));
    for (RowMarks row : {kServerContactMarks, kHelperContactMarks, kPairedMarks}) {
      EXPECT_TRUE(ShowsNotDone(window, row)) << row.done;
    }
    const std::string passcode = ControlOf<QLabel>(window, kPasscodeText)->text().toStdString();

    // The phone asks the relay where the helper with this passcode is.
    const testing::RunResult found =
        Phone(home, relay.port, {"get", "/pair/find?passcode=" + passcode});
    ASSERT_EQ(found.status, 0) << found.errors;
    EXPECT_NE(found.output.find("200 OK"), std::string::npos) << found.output;
    EXPECT_TRUE(WaitUntil([&] { return ShowsDone(window, kServerContactMarks); }, kRelayTimeout))
        << relay.process->Errors();
    EXPECT_TRUE(ShowsNotDone(window, kHelperContactMarks));

    const testing::RunResult paired = Phone(home, listener->Port(), {"pair", passcode, kPhoneId});
    ASSERT_EQ(paired.status, 0) << paired.errors;
    EXPECT_NE(paired.output.find("<paired>1</paired>"), std::string::npos) << paired.output;
    EXPECT_TRUE(WaitUntil(
        [&] { return ShowsDone(window, kHelperContactMarks) && ShowsDone(window, kPairedMarks); },
        kShowTimeout));
    EXPECT_TRUE(ShowsDone(window, kRelayRequestMarks) && ShowsDone(window, kServerContactMarks));
    Press(window, kWizardCloseButton);
  });
}

}  // namespace
}  // namespace vo
