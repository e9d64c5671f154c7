// The DNS-SD library on Linux: our libvo-dnssd opened with dlopen, its entry points found with
// dlsym, its sockets waited on with poll.
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/dnssd/loaded_dnssd_api.h"

namespace vo {

namespace {

// Our library over Avahi, built beside the program.
constexpr char kDnsSdLibraryName[] = "libvo-dnssd.so";

class DlopenDnsSdLibrary : public DnsSdLibrary {
 public:
  explicit DlopenDnsSdLibrary(void* library) : library_(library) {}
  // The library keeps threads of its own (the Avahi poll loop); it stays loaded until the process
  // ends, so that none of them can run code that is gone.
  ~DlopenDnsSdLibrary() override = default;

  void* EntryPoint(const char* name) const override { return ::dlsym(library_, name); }

  std::vector<std::size_t> WaitForReadable(const std::vector<int>& sockets,
                                           std::chrono::milliseconds timeout) const override {
    std::vector<pollfd> entries;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (sockets[i] < 0) continue;
      entries.push_back({sockets[i], POLLIN, 0});
      positions.push_back(i);
    }
    std::vector<std::size_t> ready;
    if (!PollReadable(entries, timeout)) return ready;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (entries[k].revents & POLLIN) ready.push_back(positions[k]);
    }
    return ready;
  }

 private:
  // Waits up to the timeout until one of the sockets is readable, across interruptions by
  // signals; false when none became readable. Without sockets it only waits.
  static bool PollReadable(std::vector<pollfd>& entries, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      int ready = ::poll(entries.data(), entries.size(),
                         static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready > 0) return true;
      if (ready == 0 || errno != EINTR) return false;
    }
  }

  void* const library_;
};

std::string ProgramFolder() {
  std::error_code ignored;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return program.empty() ? std::string() : program.parent_path().string();
}

}  // namespace

std::unique_ptr<LoadedDnsSdApi> LoadedDnsSdApi::Load(std::string* error) {
  std::vector<std::string> candidates;
  if (const char* named = std::getenv("VO_DNSSD_LIBRARY"); named && *named) {
    candidates.push_back(named);
  } else {
    if (auto folder = ProgramFolder(); !folder.empty()) {
      candidates.push_back(folder + "/" + kDnsSdLibraryName);
    }
    candidates.push_back(kDnsSdLibraryName);
  }
  std::string reasons;
  for (const auto& candidate : candidates) {
    if (candidate.find('/') != std::string::npos && !std::filesystem::exists(candidate)) {
      reasons = candidate + ": no such file";
      continue;
    }
    if (void* library = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      return std::make_unique<LoadedDnsSdApi>(std::make_unique<DlopenDnsSdLibrary>(library));
    }
    const char* reason = ::dlerror();
    reasons = reason ? reason : candidate + ": cannot be loaded";
  }
  if (error) *error = reasons;
  return nullptr;
}

}  // namespace vo
