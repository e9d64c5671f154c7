#include "platform/win32/winsock_startup.h"

#include <winsock2.h>

namespace vo {

namespace {

constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

// Started once and never cleaned up: sockets of other threads may still be open while the
// process ends, and the system releases everything then anyway.
struct WinsockStart {
  WinsockStart() {
    WSADATA data{};
    started = WSAStartup(kWinsockVersion, &data) == 0 && data.wVersion == kWinsockVersion;
  }
  bool started = false;
};

}  // namespace

bool StartWinsock() {
  static const WinsockStart start;
  return start.started;
}

}  // namespace vo
