#include "platform/linux/proc_process_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <memory>
#include <string>

extern char** environ;

namespace vo {

namespace {

// Without close_range, descriptors up to this are marked close-on-exec one by one.
constexpr int kMaxInheritedDescriptor = 65536;

bool IsProcessId(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

std::string ProcessName(const std::string& processFolder) {
  char target[PATH_MAX];
  const ssize_t length = readlink((processFolder + "/exe").c_str(), target, sizeof target);
  if (length > 0) {
    std::string path(target, static_cast<size_t>(length));
    return path.substr(path.rfind('/') + 1);
  }
  std::ifstream comm(processFolder + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

struct DirDeleter {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Runs in the launched child between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecShell(char* const argv[], int errorPipe) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A helper that ignores SIGPIPE must not hand that on to the player.
  struct sigaction defaultAction = {};
  defaultAction.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &defaultAction, nullptr);

  const int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) {
    dup2(devNull, STDIN_FILENO);
    if (devNull != STDIN_FILENO) close(devNull);
  }
  // The helper's sockets (its listening port above all) must not live on in the player.
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < kMaxInheritedDescriptor; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  execve("/bin/sh", argv, environ);
  const int error = errno;
  (void)!write(errorPipe, &error, sizeof error);
  _exit(127);
}

}  // namespace

bool ProcProcessControl::IsRunning(std::string_view processName) {
  if (processName.empty()) return false;
  std::unique_ptr<DIR, DirDeleter> proc(opendir("/proc"));
  if (!proc) return false;
  while (const dirent* entry = readdir(proc.get())) {
    if (!IsProcessId(entry->d_name)) continue;
    const std::string name = ProcessName(std::string("/proc/") + entry->d_name);
    if (name.find(processName) != std::string::npos) return true;
  }
  return false;
}

bool ProcProcessControl::Launch(const std::string& commandLine) {
  // Everything the children need is made before fork: after it only async-signal-safe calls.
  std::string shell = "/bin/sh", option = "-c", command = commandLine;
  char* argv[] = {shell.data(), option.data(), command.data(), nullptr};
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return false;

  const pid_t middle = fork();
  if (middle < 0) {
    close(errorPipe[0]);
    close(errorPipe[1]);
    return false;
  }
  if (middle == 0) {
    // The intermediate child ends at once, so the shell is adopted by init and reaped there;
    // its own session keeps the player alive when the helper's terminal goes away.
    setsid();
    const pid_t shellPid = fork();
    if (shellPid == 0) ExecShell(argv, errorPipe[1]);
    _exit(shellPid < 0 ? 1 : 0);
  }
  close(errorPipe[1]);

  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The write end closes when the shell's exec succeeds; an errno arrives when it fails.
  int execError = 0;
  ssize_t got;
  while ((got = read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  close(errorPipe[0]);
  const bool middleEnded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return middleEnded && got == 0;
}

}  // namespace vo
