// The DNS-SD library on Windows: "dnssd" loaded with LoadLibraryW in the system's search order for
// libraries, its entry points found with GetProcAddress, its sockets waited on with select.
//
// select() takes at most FD_SETSIZE sockets per set, 64 unless set before the first include.
#define FD_SETSIZE 256
#include <winsock2.h>
// winsock2.h before windows.h, which would otherwise bring in the older winsock.h.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/dnssd/loaded_dnssd_api.h"
#include "platform/win32/winsock_startup.h"

namespace vo {

namespace {

// The library by its module name alone: no path, so that the system's search order applies, and
// no extension, which LoadLibraryW adds.
constexpr wchar_t kDnsSdModuleName[] = L"dnssd";
// Sockets one wait can watch: the discovery waits on its browse and at most a few dozen lookups.
constexpr std::size_t kMaxWaitedSockets = FD_SETSIZE;
// A day: far beyond any wait of the helper, well inside what Sleep and timeval's seconds hold.
constexpr long long kLongestWaitMs = 24LL * 60 * 60 * 1000;

SOCKET AsSocket(int socket) {
  // The library's sockets are handles, whose lower 32 bits are all that is significant.
  return static_cast<SOCKET>(static_cast<unsigned int>(socket));
}

class WindowsDnsSdLibrary : public DnsSdLibrary {
 public:
  // The waits use select(), which needs Windows Sockets started in the process.
  explicit WindowsDnsSdLibrary(HMODULE library) : library_(library) { StartWinsock(); }
  // The module stays loaded until the process ends: the library may keep threads that call back
  // into it, and a reply function of ours may still run on another thread.

  void* EntryPoint(const char* name) const override {
    return reinterpret_cast<void*>(GetProcAddress(library_, name));
  }

  std::vector<std::size_t> WaitForReadable(const std::vector<int>& sockets,
                                           std::chrono::milliseconds timeout) const override {
    fd_set readable;
    FD_ZERO(&readable);
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < sockets.size() && positions.size() < kMaxWaitedSockets; ++i) {
      if (sockets[i] < 0) continue;
      FD_SET(AsSocket(sockets[i]), &readable);
      positions.push_back(i);
    }
    std::vector<std::size_t> ready;
    const long long milliseconds = std::clamp<long long>(timeout.count(), 0, kLongestWaitMs);
    // select() refuses empty sets; a failing select() (a socket closed meanwhile) must not let
    // the caller's loop spin either: both wait the time out.
    auto waitOut = [&] {
      Sleep(static_cast<DWORD>(milliseconds));
      return ready;
    };
    if (positions.empty()) return waitOut();
    timeval limit{static_cast<long>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000 * 1000)};
    int count = select(0, &readable, nullptr, nullptr, &limit);
    if (count == SOCKET_ERROR) return waitOut();
    for (std::size_t position : positions) {
      if (FD_ISSET(AsSocket(sockets[position]), &readable)) ready.push_back(position);
    }
    return ready;
  }

 private:
  const HMODULE library_;
};

}  // namespace

std::unique_ptr<LoadedDnsSdApi> LoadedDnsSdApi::Load(std::string* error) {
  HMODULE library = LoadLibraryW(kDnsSdModuleName);
  if (!library) {
    if (error) *error = "dnssd.dll cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  return std::make_unique<LoadedDnsSdApi>(std::make_unique<WindowsDnsSdLibrary>(library));
}

}  // namespace vo
