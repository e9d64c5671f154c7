// Which backend serves the process: chosen by the first operation, kept while it works.
#include "platform/linux/dnssd/backend_selection.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/linux/dnssd/avahi_translation.h"
#include "platform/linux/dnssd/backend.h"

namespace vo::dnssd {

namespace {

// An interface name has at most 15 bytes (the kernel's IFNAMSIZ less the terminator).
constexpr std::size_t kMaxInterfaceName = 15;

struct Selection {
  std::mutex mutex;  // guards the fields below
  std::shared_ptr<Backend> current;
  std::vector<std::string> interfaces;
  bool exiting = false;
  std::atomic<const char*> name{nullptr};
};

Selection& TheSelection() {
  // Never destroyed: other threads may still call in while the process exits.
  static auto* selection = new Selection;
  return *selection;
}

void ShutdownAtExit() {
  Selection& selection = TheSelection();
  std::shared_ptr<Backend> backend;
  {
    std::lock_guard lock(selection.mutex);
    selection.exiting = true;
    backend = selection.current;
  }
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
  }
  static std::once_flag exitHook;
  std::call_once(exitHook, [] { std::atexit(ShutdownAtExit); });
  selection.current = std::shared_ptr<Backend>(std::move(started));
  selection.name = selection.current->Name();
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
  bool embeddedRuns = selection.current && !selection.current->Failed() &&
                      std::string(selection.current->Name()) == "embedded";
  if (embeddedRuns) return kDNSServiceErr_BadState;
  selection.interfaces = std::move(names);
  return kDNSServiceErr_NoError;
}

const char* BackendName() {
  return TheSelection().name.load();
}

}  // namespace vo::dnssd
