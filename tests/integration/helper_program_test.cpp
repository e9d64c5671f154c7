// The real program in a temporary home, with the DACP player double on loopback and a phone played
// by the test over raw sockets.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "../../tools/plain_socket.h"
#include "support/child_process.h"
#include "support/private_network.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::RunProgram;
using testing::TempHome;

const std::string kHelper = VO_HELPER_BINARY;
const std::string kPlayerDouble = std::string(VO_TOOLS_DIR) + "/dacp-player";
const std::string kSocketName = "vuvarer-ovozed.sock";

// The folder under /tmp that holds the channel when XDG_RUNTIME_DIR is not set.
std::string PrivateFolder() {
  return "/tmp/vuvarer-ovozed-" + std::to_string(::getuid());
}

// The program run with a /tmp of its own (a fresh tmpfs in a mount namespace of its own), after
// shell commands that arrange it; $FOLDER names PrivateFolder() for them.
std::vector<std::string> WithOwnTmp(const std::string& arrange,
                                    const std::vector<std::string>& arguments) {
  std::vector<std::string> command{
      "--mount", "--propagation", "private", "/bin/sh", "-c",
      // A program built under /tmp (a clone there) stays in reach: its top folder is bound
      // into the fresh /tmp at the same path.
      "mount --bind /tmp /mnt && mount -t tmpfs -o mode=1777 tmpfs /tmp && "
      "case \"$0\" in /tmp/*) top=/tmp/${0#/tmp/}; top=${top%%/${0#/tmp/*/}}; "
      "mkdir -p \"$top\" && mount --bind \"/mnt${top#/tmp}\" \"$top\";; esac && FOLDER=" +
          PrivateFolder() + " && " + (arrange.empty() ? "true" : arrange) +
          " && exec \"$0\" \"$@\"",
      kHelper};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}
const std::string kUnshare = "/usr/bin/unshare";

class HelperProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing::FreeLoopbackPort();
    home_.WriteSettings("Port=" + std::to_string(port_) + "\n");
  }

  // Starts the player double and returns its port.
  int StartPlayer(std::vector<std::string> arguments) {
    auto started = testing::StartListening(kPlayerDouble, std::move(arguments), home_);
    EXPECT_NE(started.port, 0) << started.process->Errors();
    player_ = std::move(started.process);
    return started.port;
  }

  void StartHelper(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--headless");
    helper_ = std::make_unique<ChildProcess>(kHelper, arguments, home_.Environment(), home_.Root());
    ASSERT_TRUE(helper_->WaitForText("listening on port", 10s)) << helper_->Errors();
  }

  testing::RunResult Run(const std::vector<std::string>& arguments) {
    return RunProgram(kHelper, arguments, home_.Environment());
  }

  TempHome home_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> player_;
  std::unique_ptr<ChildProcess> helper_;
};

// A running helper announces itself over multicast DNS, which must stay inside a private network.
class RunningHelper : public HelperProgram {
 protected:
  void SetUp() override {
    if (!testing::InPrivateNetwork()) {
      GTEST_SKIP() << "the helper announces itself over multicast DNS; it runs only inside a "
                      "private network namespace, which needs root";
    }
    HelperProgram::SetUp();
  }
};

TEST_F(HelperProgram, HelpVersionAndBadOptions) {
  auto help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--player HOST[:PORT]"), std::string::npos);
  auto version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "vuvarer-ovozed 1.66\n");
  auto bad = Run({"--frobnicate"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.errors.find("unknown option --frobnicate"), std::string::npos);
}

TEST_F(HelperProgram, RequestsToAHelperThatIsNotRunningSaySo) {
  for (const char* option : {"--pair", "--status"}) {
    auto result = Run({option});
    EXPECT_EQ(result.status, 1) << option;
    EXPECT_NE(result.errors.find("no running helper"), std::string::npos) << result.errors;
  }
}

// What "/kill" may meet on the channel's path other than a working helper.
enum class Occupant {
  kNothing,
  kSocketOfADeadHelper,  // the file is there, nothing listens
  kSilentListener,       // takes connections and never reads them
  kFullQueue,            // takes no more connections
  kAnswersAndStays,      // answers the quit and never goes
};

// Stands on the channel's path as told, until the end of the test.
class ChannelOccupant {
 public:
  ChannelOccupant(const std::string& path, Occupant kind) {
    if (kind == Occupant::kNothing) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (kind == Occupant::kSocketOfADeadHelper) return;
    // A queue of none still admits one connection; the one made here fills it.
    ::listen(listener_, kind == Occupant::kFullQueue ? 0 : 4);
    if (kind == Occupant::kFullQueue) {
      queued_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(queued_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (kind == Occupant::kAnswersAndStays) answerer_ = std::thread([this] { AnswerAndStay(); });
  }
  ~ChannelOccupant() {
    leave_ = true;
    if (answerer_.joinable()) answerer_.join();
    for (int fd : {listener_, queued_}) {
      if (fd >= 0) ::close(fd);
    }
  }

 private:
  void AnswerAndStay() {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 10000) <= 0) return;
    int asker = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    char request[256];
    pollfd reading{asker, POLLIN, 0};
    if (::poll(&reading, 1, 10000) > 0) ::recv(asker, request, sizeof request, 0);
    ::send(asker, "ok\n", 3, MSG_NOSIGNAL);
    while (!leave_) std::this_thread::sleep_for(20ms);
    ::close(asker);
  }

  int listener_ = -1;
  int queued_ = -1;
  std::atomic<bool> leave_{false};
  std::thread answerer_;
};

struct KillCase {
  const char* name;
  Occupant occupant;
  int status;
  const char* message;  // in standard error; empty: nothing is said
};

void PrintTo(const KillCase& c, std::ostream* os) {
  *os << c.name;
}

class KillTest : public HelperProgram, public ::testing::WithParamInterface<KillCase> {};

// "/kill" succeeds only when no helper is left; one that is stuck is reported.
TEST_P(KillTest, SucceedsOnlyWhenNoHelperIsLeft) {
  const KillCase& c = GetParam();
  ChannelOccupant occupant(home_.Root() + "/run/" + kSocketName, c.occupant);
  auto kill = Run({"/kill"});
  EXPECT_EQ(kill.status, c.status) << kill.errors;
  if (*c.message) {
    EXPECT_NE(kill.errors.find(c.message), std::string::npos) << kill.errors;
  } else {
    EXPECT_EQ(kill.errors, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Occupants, KillTest,
    ::testing::Values(KillCase{"NoHelper", Occupant::kNothing, 0, ""},
                      KillCase{"SocketOfADeadHelper", Occupant::kSocketOfADeadHelper, 0, ""},
                      KillCase{"SilentListener", Occupant::kSilentListener, 1, "does not answer"},
                      KillCase{"FullQueue", Occupant::kFullQueue, 1, "does not answer"},
                      KillCase{"AnswersAndStays", Occupant::kAnswersAndStays, 1,
                               "is quitting but still runs after 5 seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HelperProgram, ADnsSdLibraryThatCannotBeLoadedIsReportedAndEndsTheProgram) {
  auto environment = home_.Environment();
  environment["VO_DNSSD_LIBRARY"] = home_.Root() + "/missing/libvo-dnssd.so";
  auto result = RunProgram(kHelper, {"--headless"}, environment);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("Error: Bonjour is not installed on the system. Do you want to be "
                               "taken to Bonjour website to download and install it?"),
            std::string::npos)
      << result.errors;
  EXPECT_NE(result.errors.find("missing/libvo-dnssd.so: no such file"), std::string::npos)
      << result.errors;

  environment["VO_DNSSD_LIBRARY"] = "/bin/sh";  // a file that is no library
  result = RunProgram(kHelper, {"--headless"}, environment);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("could not be loaded"), std::string::npos) << result.errors;
}

TEST_F(RunningHelper, ReportsAPortThatIsTaken) {
  StartHelper({});
  TempHome other;
  other.WriteSettings("Port=" + std::to_string(port_) + "\n");
  auto second = RunProgram(kHelper, {"--headless"}, other.Environment());
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.errors.find("cannot listen on TCP port " + std::to_string(port_)),
            std::string::npos)
      << second.errors;
}

TEST_F(RunningHelper, ASecondStartDefersToTheRunningHelperAndKillEndsIt) {
  StartHelper({});
  EXPECT_EQ(Run({"--headless"}).status, 0);
  EXPECT_EQ(Run({"/server"}).status, 0);
  EXPECT_TRUE(helper_->WaitForText("asked for the window", 5s));
  EXPECT_EQ(Run({"/kill"}).status, 0);
  EXPECT_EQ(helper_->WaitForExit(5s), 0);
}

TEST_F(RunningHelper, KillEndsAHelperWhoseLoginHangsOnAStalledPlayer) {
  int playerPort = StartPlayer({"--mode", "stall"});
  ASSERT_NE(playerPort, 0);
  StartHelper({"--player", "127.0.0.1:" + std::to_string(playerPort)});
  // The login loop is inside a transfer that the player reads and never answers.
  ASSERT_TRUE(player_->WaitForText("GET /login", 10s)) << player_->Errors();

  ChildProcess kill(kHelper, {"/kill"}, home_.Environment(), home_.Root());
  // The helper leaves the transfer rather than waiting for it to time out.
  EXPECT_EQ(helper_->WaitForExit(3s), 0) << helper_->Errors();
  EXPECT_EQ(kill.WaitForExit(10s), 0) << kill.Errors();
  StartHelper({});
}

TEST_F(RunningHelper, ASocketLeftByAHelperThatDiedIsReplaced) {
  StartHelper({});
  ::kill(helper_->Pid(), SIGKILL);
  ASSERT_TRUE(helper_->WaitForExit(5s));
  struct stat left {};
  ASSERT_EQ(::stat((home_.Root() + "/run/" + kSocketName).c_str(), &left), 0);
  ASSERT_TRUE(S_ISSOCK(left.st_mode));

  StartHelper({});
  EXPECT_EQ(Run({"--status"}).status, 0);
}

struct UmaskCase {
  const char* umask;
  mode_t socketMode;
};

void PrintTo(const UmaskCase& c, std::ostream* os) {
  *os << c.umask;
}

class SocketModeTest : public RunningHelper, public ::testing::WithParamInterface<UmaskCase> {};

// Others never reach the channel; its group does where the umask leaves it write access, as the
// system service's umask does for the members of its group.
TEST_P(SocketModeTest, OthersNeverReachTheSocketAndItsGroupAsTheUmaskSays) {
  const UmaskCase& c = GetParam();
  ChildProcess helper(
      "/bin/sh", {"-c", std::string("umask ") + c.umask + " && exec \"$0\" --headless", kHelper},
      home_.Environment(), home_.Root());
  ASSERT_TRUE(helper.WaitForText("listening on port", 10s)) << helper.Errors();
  struct stat made {};
  ASSERT_EQ(::stat((home_.Root() + "/run/" + kSocketName).c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, c.socketMode);
  EXPECT_EQ(Run({"/kill"}).status, 0);
  EXPECT_EQ(helper.WaitForExit(5s), 0);
}

INSTANTIATE_TEST_SUITE_P(Umasks, SocketModeTest,
                         ::testing::Values(UmaskCase{"0077", 0700}, UmaskCase{"0022", 0750},
                                           UmaskCase{"0007", 0770}, UmaskCase{"0000", 0770}),
                         [](const auto& info) { return "Umask" + std::string(info.param.umask); });

// The system service keeps its socket in its runtime folder under /run (the sandbox's own here):
// --status and --pair ask it when the user runs no helper of their own.
TEST_F(RunningHelper, StatusAndPairAskTheSystemServiceWhenTheUserRunsNoHelper) {
  const std::string serviceFolder = "/run/vuvarer-ovozed";
  std::filesystem::remove_all(serviceFolder);
  ASSERT_EQ(::mkdir(serviceFolder.c_str(), 0750), 0);
  TempHome serviceHome;
  serviceHome.WriteSettings("Port=" + std::to_string(testing::FreeLoopbackPort()) + "\n");
  auto serviceEnvironment = serviceHome.Environment();
  serviceEnvironment["XDG_RUNTIME_DIR"] = serviceFolder;
  // A player named by hand tells the service's status from the user's.
  const std::string servicePlayer = "127.0.0.1 (127.0.0.1:1)";
  ChildProcess service(kHelper, {"--headless", "--player", "127.0.0.1:1"}, serviceEnvironment,
                       serviceHome.Root());
  ASSERT_TRUE(service.WaitForText("listening on port", 10s)) << service.Errors();

  StartHelper({});
  auto own = Run({"--status"});
  EXPECT_EQ(own.status, 0) << own.errors;
  EXPECT_EQ(own.output.find(servicePlayer), std::string::npos) << own.output;
  EXPECT_EQ(Run({"/kill"}).status, 0);
  EXPECT_EQ(helper_->WaitForExit(5s), 0);

  auto status = Run({"--status"});
  EXPECT_EQ(status.status, 0) << status.errors;
  EXPECT_NE(status.output.find(servicePlayer), std::string::npos) << status.output;
  auto pair = Run({"--pair"});
  EXPECT_EQ(pair.status, 0) << pair.errors;
  EXPECT_FALSE(pair.output.empty());

  service.Terminate();
  EXPECT_EQ(service.WaitForExit(5s), 0);
  std::filesystem::remove_all(serviceFolder);
}

struct SocketCase {
  std::string name;
  std::string arrange;     // shell commands run first, in the program's own /tmp
  std::string runtimeDir;  // XDG_RUNTIME_DIR; empty: not set
  std::string message;     // in standard error
};

void PrintTo(const SocketCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kLongFolder = "/tmp/" + std::string(100, 'd');

class SocketTest : public RunningHelper, public ::testing::WithParamInterface<SocketCase> {};

// A start that can neither make the single-instance socket nor find a helper on it says why and
// fails, rather than taking the failure for another helper.
TEST_P(SocketTest, AStartThatCannotMakeTheSocketSaysWhyAndFails) {
  const SocketCase& c = GetParam();
  auto environment = home_.Environment();
  environment.erase("XDG_RUNTIME_DIR");
  if (!c.runtimeDir.empty()) environment["XDG_RUNTIME_DIR"] = c.runtimeDir;
  auto start = RunProgram(kUnshare, WithOwnTmp(c.arrange, {"--headless"}), environment);
  EXPECT_EQ(start.status, 1) << start.errors;
  EXPECT_NE(start.errors.find(c.message), std::string::npos) << start.errors;
  EXPECT_EQ(start.errors.find("another helper holds"), std::string::npos) << start.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SocketTest,
    ::testing::Values(
        SocketCase{"RuntimeFolderMissing", "", "/tmp/missing",
                   "cannot make the single-instance socket /tmp/missing/vuvarer-ovozed.sock: "
                   "No such file or directory; set XDG_RUNTIME_DIR"},
        // Read-only stops root too, who may write into any folder.
        SocketCase{"RuntimeFolderNotWritable",
                   "mkdir /tmp/ro && mount -t tmpfs -o ro tmpfs /tmp/ro", "/tmp/ro",
                   "cannot make the single-instance socket /tmp/ro/vuvarer-ovozed.sock: "
                   "Read-only file system"},
        SocketCase{"SocketPathTooLong", "mkdir -p " + kLongFolder, kLongFolder,
                   "is longer than the 107 bytes a Unix socket path may have"},
        SocketCase{
            "PathTakenByAFile", "mkdir /tmp/notes && echo notes > /tmp/notes/vuvarer-ovozed.sock",
            "/tmp/notes",
            "/tmp/notes/vuvarer-ovozed.sock is no socket but takes the single-instance socket's "
            "place (move it away)"},
        SocketCase{"FolderUnderTmpOfAnotherUser", "mkdir -m 0700 $FOLDER && chown 4321 $FOLDER", "",
                   "belongs to another user (uid 4321), so it cannot hold the single-instance"},
        SocketCase{"FolderUnderTmpOpenToAll", "mkdir -m 0777 $FOLDER", "",
                   "is open to other users (mode 0777), so it cannot hold"},
        SocketCase{"FolderUnderTmpIsALink",
                   "mkdir -m 0700 /tmp/elsewhere && ln -s /tmp/elsewhere $FOLDER", "",
                   "is a symbolic link, so it cannot hold"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RunningHelper, WithoutARuntimeFolderTheSocketIsInAClosedFolderOfTheUsersOwn) {
  TempHome home(testing::ScratchFolder());  // out of /tmp, which the helper sees fresh
  home.WriteSettings("Port=" + std::to_string(port_) + "\n");
  auto environment = home.Environment();
  environment.erase("XDG_RUNTIME_DIR");
  ChildProcess helper(kUnshare, WithOwnTmp("", {"--headless"}), environment, home.Root());
  ASSERT_TRUE(helper.WaitForText("listening on port", 10s)) << helper.Errors();

  std::string folder = "/proc/" + std::to_string(helper.Pid()) + "/root" + PrivateFolder();
  struct stat made {};
  ASSERT_EQ(::lstat(folder.c_str(), &made), 0);
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_EQ(made.st_mode & 07777, 0700u);
  EXPECT_EQ(made.st_uid, ::getuid());
  struct stat socket {};
  ASSERT_EQ(::lstat((folder + "/" + kSocketName).c_str(), &socket), 0);
  EXPECT_TRUE(S_ISSOCK(socket.st_mode));

  // A later start in the same /tmp finds it there.
  auto kill = RunProgram("/usr/bin/nsenter",
                         {"--target", std::to_string(helper.Pid()), "--mount", kHelper, "/kill"},
                         environment);
  EXPECT_EQ(kill.status, 0) << kill.errors;
  EXPECT_EQ(helper.WaitForExit(5s), 0);
}

TEST_F(RunningHelper, BridgesAPhoneToAPlayer) {
  int playerPort = StartPlayer({"--accept-guid", "prefixed"});
  ASSERT_NE(playerPort, 0);
  StartHelper({"--player", "127.0.0.1:" + std::to_string(playerPort)});

  // The login loop logs in with the form of the GUID that this player accepts.
  ASSERT_TRUE(helper_->WaitForText("Player: Connected", 10s)) << helper_->Errors();
  auto status = Run({"--status"});
  EXPECT_NE(status.output.find("Player: Connected"), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("Active: 127.0.0.1"), std::string::npos) << status.output;

  auto test = testing::HttpGet(port_, "/test");
  ASSERT_TRUE(test);
  EXPECT_NE(test->find("<connectedToItunes>1</connectedToItunes>"), std::string::npos) << *test;

  // Pairing is refused until a passcode exists.
  auto early = testing::HttpGet(port_, "/pair?passcode=0&hs_pairingId=phone-1");
  ASSERT_TRUE(early);
  EXPECT_NE(early->find("<paired>0</paired>"), std::string::npos) << *early;

  auto pair = Run({"--pair"});
  ASSERT_EQ(pair.status, 0);
  std::string passcode = pair.output.substr(0, pair.output.find('\n'));
  ASSERT_EQ(passcode.size(), 4u) << pair.output;
  EXPECT_EQ(passcode.find_first_not_of("0123456789"), std::string::npos) << pair.output;
  EXPECT_NE(passcode[0], '0');

  auto paired = testing::HttpGet(port_, "/pair?passcode=" + passcode + "&hs_pairingId=phone-1");
  ASSERT_TRUE(paired);
  EXPECT_NE(paired->find("<paired>1</paired>"), std::string::npos) << *paired;
  EXPECT_TRUE(helper_->WaitForText("Phone: Connected", 5s));

  auto login = testing::HttpGet(port_, "/login?hs_pairingId=phone-1");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << *login;
  EXPECT_NE(testing::HttpBody(*login).find("<mlog>"), std::string::npos) << *login;
  EXPECT_NE(testing::HttpBody(*login).find("<mlid indent=\"1\""), std::string::npos) << *login;

  auto denied = testing::HttpGet(port_, "/login?hs_pairingId=phone");
  ASSERT_TRUE(denied);
  EXPECT_EQ(testing::HttpBody(*denied), "denied");

  // The paired phone is remembered across a restart of the helper.
  EXPECT_EQ(Run({"/kill"}).status, 0);
  ASSERT_EQ(helper_->WaitForExit(5s), 0);
  StartHelper({"--player", "127.0.0.1:" + std::to_string(playerPort)});
  ASSERT_TRUE(helper_->WaitForText("Player: Connected", 10s)) << helper_->Errors();
  auto again = testing::HttpGet(port_, "/login?hs_pairingId=phone-1");
  ASSERT_TRUE(again);
  EXPECT_NE(again->find("<mlog>"), std::string::npos) << *again;
}

// Connections that send nothing, one that sends its request a byte at a time and a status long poll
// that the player holds are all open; the phone's next requests are answered at once all the same.
TEST_F(RunningHelper, PhoneIsAnsweredWhileOtherConnectionsWait) {
  const std::string longPoll = "/ctrl-int/1/playstatusupdate";
  int playerPort = StartPlayer({"--hold", longPoll});
  ASSERT_NE(playerPort, 0);
  StartHelper({"--player", "127.0.0.1:" + std::to_string(playerPort)});
  ASSERT_TRUE(helper_->WaitForText("Player: Connected", 10s)) << helper_->Errors();

  const auto deadline = std::chrono::steady_clock::now() + 30s;
  auto connect = [&] {
    std::string error;
    tools::Fd fd = tools::ConnectTo("127.0.0.1", std::to_string(port_), deadline, error);
    EXPECT_TRUE(fd.Valid()) << error;
    return fd;
  };
  std::vector<tools::Fd> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(connect());
    tools::SendAll(waiting.back().Get(), "GET /te", deadline);
  }
  waiting.push_back(connect());
  tools::SendAll(waiting.back().Get(),
                 "GET " + longPoll + "?revision-number=1&session-id=1000 HTTP/1.1\r\n\r\n",
                 deadline);
  ASSERT_TRUE(player_->WaitForText("GET " + longPoll, 5s)) << player_->Errors();
  tools::Fd dripping = connect();
  std::atomic<bool> stop{false};
  std::thread drip([&] {
    for (char c : std::string_view("GET /test HTTP/1.1\r\n")) {
      if (stop || !tools::SendAll(dripping.Get(), std::string(1, c), deadline)) return;
      std::this_thread::sleep_for(500ms);
    }
  });

  const auto start = std::chrono::steady_clock::now();
  auto test = testing::HttpGet(port_, "/test");
  auto items = testing::HttpGet(port_, "/databases/1/containers/1/items?session-id=1000");
  const auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  drip.join();
  ASSERT_TRUE(test);
  EXPECT_NE(test->find("<connectedToItunes>1</connectedToItunes>"), std::string::npos) << *test;
  ASSERT_TRUE(items);
  EXPECT_NE(items->find("<mlcl>"), std::string::npos) << *items;
  // Each waiting connection could hold a server that serves one at a time for ten seconds or more.
  EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace vo
