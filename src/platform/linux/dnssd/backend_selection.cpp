// Which backend serves the process: chosen by the first operation, kept while it works. The
// embedded responder must not run beside avahi-daemon (the two would claim the same host records),
// so while it serves, a thread of the library looks for the daemon; once the daemon answers, the
// open references move to it and the embedded responder stops.
#include "platform/linux/dnssd/backend_selection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/linux/dnssd/avahi_translation.h"
#include "platform/linux/dnssd/backend.h"

namespace vo::dnssd {

namespace {

// An interface name has at most 15 bytes (the kernel's IFNAMSIZ less the terminator).
constexpr std::size_t kMaxInterfaceName = 15;
// How often the embedded responder looks for avahi-daemon. Each look is a connection to the system
// bus; a restarted daemon answers on it within about a second of its start.
constexpr std::chrono::seconds kDaemonLookInterval{1};

constexpr char kEmbeddedName[] = "embedded";

struct Selection {
  std::mutex mutex;  // guards the fields below
  std::shared_ptr<Backend> current;
  std::vector<std::string> interfaces;
  bool exiting = false;
  std::atomic<const char*> name{nullptr};
  std::condition_variable changed;  // current or exiting changed
  std::thread daemonLook;           // started with the first embedded responder, ends at exit
};

Selection& TheSelection() {
  // Never destroyed: other threads may still call in while the process exits.
  static auto* selection = new Selection;
  return *selection;
}

// With the selection's lock held.
bool EmbeddedServes(const Selection& selection) {
  return selection.current && !selection.current->Failed() &&
         std::string(selection.current->Name()) == kEmbeddedName;
}

// The daemon answers: it takes over from the embedded responder, which stops first, so that its
// goodbyes go out before the daemon announces the same services again.
void ReturnToDaemon(Selection& selection, const std::shared_ptr<Backend>& embedded) {
  std::shared_ptr<Backend> daemon = StartDaemonBackend();
  if (!daemon) return;
  {
    std::lock_guard lock(selection.mutex);
    if (selection.exiting || selection.current != embedded) return;
    selection.current = daemon;
    selection.name = daemon->Name();
  }
  embedded->Shutdown();
  MoveReferences(*embedded, daemon);
}

void LookForTheDaemon() {
  Selection& selection = TheSelection();
  while (true) {
    std::shared_ptr<Backend> embedded;
    {
      std::unique_lock lock(selection.mutex);
      selection.changed.wait(lock, [&] { return selection.exiting || EmbeddedServes(selection); });
      selection.changed.wait_for(lock, kDaemonLookInterval, [&] { return selection.exiting; });
      if (selection.exiting) return;
      if (!EmbeddedServes(selection)) continue;
      embedded = selection.current;
    }
    try {
      ReturnToDaemon(selection, embedded);
    } catch (...) {
      // Out of memory or threads: the next look tries again.
    }
  }
}

void ShutdownAtExit() {
  Selection& selection = TheSelection();
  std::shared_ptr<Backend> backend;
  {
    std::lock_guard lock(selection.mutex);
    selection.exiting = true;
    backend = selection.current;
  }
  selection.changed.notify_all();
  // No move to the daemon is under way while the backend says goodbye.
  if (selection.daemonLook.joinable()) selection.daemonLook.join();
  if (backend) backend->Shutdown();
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::shared_ptr<Backend> AcquireBackend(DNSServiceErrorType& error) {
  Selection& selection = TheSelection();
  std::lock_guard lock(selection.mutex);
  if (selection.exiting) {
    error = kDNSServiceErr_ServiceNotRunning;
    return nullptr;
  }
  if (selection.current && !selection.current->Failed()) return selection.current;
  // A failed backend stays alive, unused, until its last reference is released.
  std::unique_ptr<Backend> started = StartDaemonBackend();
  if (!started) {
    int avahiError = 0;
    started = StartEmbeddedBackend(selection.interfaces, avahiError);
    if (!started) {
      error = kDNSServiceErr_ServiceNotRunning;
      return nullptr;
    }
    if (!selection.daemonLook.joinable()) selection.daemonLook = std::thread(LookForTheDaemon);
  }
  static std::once_flag exitHook;
  std::call_once(exitHook, [] { std::atexit(ShutdownAtExit); });
  selection.current = std::shared_ptr<Backend>(std::move(started));
  selection.name = selection.current->Name();
  selection.changed.notify_all();
  return selection.current;
}

DNSServiceErrorType SetAllowedInterfaces(const char* commaSeparatedNames) {
  std::vector<std::string> names;
  for (const char* at = commaSeparatedNames; at != nullptr && *at != '\0';) {
    const char* end = at;
    while (*end != '\0' && *end != ',') ++end;
    const char* first = at;
    const char* last = end;
    while (first < last && IsBlank(*first)) ++first;
    while (last > first && IsBlank(last[-1])) --last;
    std::string name(first, last);
    if (name.size() > kMaxInterfaceName || name.find_first_of("/ \t") != std::string::npos) {
      return kDNSServiceErr_BadParam;
    }
    if (!name.empty()) names.push_back(std::move(name));
    at = *end == ',' ? end + 1 : end;
  }
  Selection& selection = TheSelection();
  std::lock_guard lock(selection.mutex);
  if (EmbeddedServes(selection)) return kDNSServiceErr_BadState;
  selection.interfaces = std::move(names);
  return kDNSServiceErr_NoError;
}

const char* BackendName() {
  return TheSelection().name.load();
}

}  // namespace vo::dnssd
