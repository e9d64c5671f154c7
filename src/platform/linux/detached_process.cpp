#include "platform/linux/detached_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace vo {

namespace {

// Without close_range, descriptors up to this are marked close-on-exec one by one.
constexpr int kMaxInheritedDescriptor = 65536;

// The path that exec would run for a name without a slash: the first executable in PATH. The
// search happens before fork, since the child may only make async-signal-safe calls.
std::string FindProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return program;
    folders.remove_prefix(colon + 1);
  }
}

// Runs in the started child between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecProgram(const char* path, char* const argv[], int errorPipe) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A helper that ignores SIGPIPE must not hand that on to the program.
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &defaultAction, nullptr);

  const int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) {
    dup2(devNull, STDIN_FILENO);
    if (devNull != STDIN_FILENO) close(devNull);
  }
  // The helper's sockets (its listening port above all) must not live on in the program.
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < kMaxInheritedDescriptor; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  execve(path, argv, environ);
  const int error = errno;
  (void)!write(errorPipe, &error, sizeof error);
  _exit(127);
}

}  // namespace

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  // Everything the children need is made before fork: after it only async-signal-safe calls.
  const std::string path = FindProgram(program);
  std::vector<std::string> texts = arguments;
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return false;

  const pid_t middle = fork();
  if (middle < 0) {
    close(errorPipe[0]);
    close(errorPipe[1]);
    return false;
  }
  if (middle == 0) {
    // The intermediate child ends at once, so the program is adopted by init and reaped there;
    // its own session keeps it alive when the helper's terminal goes away.
    setsid();
    const pid_t programPid = fork();
    if (programPid == 0) ExecProgram(path.c_str(), argv.data(), errorPipe[1]);
    _exit(programPid < 0 ? 1 : 0);
  }
  close(errorPipe[1]);

  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The write end closes when the program's exec succeeds; an errno arrives when it fails.
  int execError = 0;
  ssize_t got;
  while ((got = read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  close(errorPipe[0]);
  const bool middleEnded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return middleEnded && got == 0;
}

}  // namespace vo
