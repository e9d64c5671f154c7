// The /proc process check and the detached launch, against real processes started by the test.
#include "platform/linux/proc_process_control.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "unit/temp_folder.h"

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;
using test::WaitForFile;

// A copy of sleep under a chosen file name, running until the test ends.
class NamedProcess {
 public:
  NamedProcess(const TempFolder& folder, const std::string& fileName) {
    program_ = folder.Path() / fileName;
    std::filesystem::copy_file("/bin/sleep", program_);
    pid_ = fork();
    if (pid_ == 0) {
      execl(program_.c_str(), program_.c_str(), "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The name shows once exec has happened: wait for the exe link to point at the copy.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::error_code error;
    while (std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error) !=
               program_ &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }
  ~NamedProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  const std::filesystem::path& Program() const { return program_; }

 private:
  std::filesystem::path program_;
  pid_t pid_ = -1;
};

struct NameCase {
  const char* name;
  const char* asked;
  bool running;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

class IsRunningTest : public ::testing::TestWithParam<NameCase> {
 protected:
  TempFolder folder;
};

TEST_P(IsRunningTest, MatchesAPartOfTheExecutablesNameCaseSensitively) {
  NamedProcess process(folder, "VoProbePlayer.bin");
  ProcProcessControl processes;
  EXPECT_EQ(processes.IsRunning(GetParam().asked), GetParam().running);
}

INSTANTIATE_TEST_SUITE_P(Names, IsRunningTest,
                         ::testing::Values(NameCase{"WholeName", "VoProbePlayer.bin", true},
                                           NameCase{"Prefix", "VoProbePlayer", true},
                                           NameCase{"Inner", "ProbePlayer", true},
                                           NameCase{"OtherCase", "voprobeplayer.bin", false},
                                           NameCase{"LongerThanTheName", "VoProbePlayer.bin.exe",
                                                    false},
                                           NameCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcProcessControlTest, NameOfADeletedExecutableStillMatches) {
  TempFolder folder;
  NamedProcess process(folder, "VoProbeDeleted");
  std::filesystem::remove(process.Program());
  EXPECT_TRUE(ProcProcessControl().IsRunning("VoProbeDeleted"));
}

TEST(ProcProcessControlTest, CommandNameCountsWhenTheExecutableCannotBeRead) {
  // A zombie has no executable link any more, only its command name.
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_NAME, "VoProbeComm");
    _exit(0);
  }
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(ProcProcessControl().IsRunning("VoProbeComm"));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(ProcProcessControl().IsRunning("VoProbeComm"));
}

int ZombieChildren() {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // Fields after the command name, which is in brackets and may hold blanks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (state == 'Z' && parent == getpid()) ++zombies;
  }
  return zombies;
}

TEST(ProcProcessControlTest, LaunchRunsTheCommandThroughTheShellWithoutLeavingAZombie) {
  TempFolder folder;
  const std::string done = folder.File("done");
  ASSERT_TRUE(ProcProcessControl().Launch("x=launched; echo $x > '" + done + "'"));
  ASSERT_TRUE(WaitForFile(done));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ZombieChildren(), 0);
}

TEST(ProcProcessControlTest, LaunchReturnsWhileTheCommandStillRuns) {
  // The command waits for a file that the test makes only after Launch has returned.
  TempFolder folder;
  const std::string go = folder.File("go"), done = folder.File("done"),
                    gaveUp = folder.File("gave-up");
  const std::string command = "i=0; while [ ! -e '" + go +
                              "' ] && [ $i -lt 200 ]; do sleep 0.05; "
                              "i=$((i+1)); done; if [ -e '" +
                              go + "' ]; then touch '" + done + "'; else touch '" + gaveUp +
                              "'; fi";
  ASSERT_TRUE(ProcProcessControl().Launch(command));
  std::ofstream(go) << "go";
  EXPECT_TRUE(WaitForFile(done));
  EXPECT_FALSE(std::filesystem::exists(gaveUp));
}

TEST(ProcProcessControlTest, LaunchedCommandDoesNotInheritTheHelpersDescriptors) {
  TempFolder folder;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);  // deliberately without close-on-exec
  const std::string report = folder.File("fds");
  ASSERT_TRUE(ProcProcessControl().Launch("ls /proc/self/fd > '" + report + ".tmp'; mv '" + report +
                                          ".tmp' '" + report + "'"));
  ASSERT_TRUE(WaitForFile(report));
  std::ifstream listing(report);
  std::string fd;
  std::vector<std::string> open;
  while (listing >> fd) open.push_back(fd);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  for (const std::string& number : open) {
    EXPECT_LE(std::stoi(number), 3) << "descriptor " << number << " was inherited";
  }
}

}  // namespace
}  // namespace vo
