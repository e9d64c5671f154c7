#include "platform/linux/dnssd/avahi_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace vo::dnssd {

namespace {

constexpr char kCoreLibrary[] = "libavahi-core.so.7";
constexpr char kClientLibrary[] = "libavahi-client.so.3";
constexpr char kClashingFunction[] = "avahi_entry_group_free";

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

// A clashing function that the program already has in its global scope would win over the
// library's own; then the library cannot be used safely.
bool KeptApart(void* library) {
  void* global = ::dlsym(RTLD_DEFAULT, kClashingFunction);
  return global == nullptr || global == ::dlsym(library, kClashingFunction);
}

template <typename Api, typename BindAll>
const Api* Load(const char* file, BindAll bindAll) {
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  auto* api = new Api;
  if (!bindAll(library, *api) || !KeptApart(library)) {
    delete api;
    ::dlclose(library);
    return nullptr;
  }
  return api;
}

// The responder's notices and warnings (such as another mDNS stack on this host, which is
// common and harmless here) would land on the caller's terminal; only errors are passed on.
void LogErrors(AvahiLogLevel level, const char* text) {
  if (level == AVAHI_LOG_ERROR) std::fprintf(stderr, "vo-dnssd: %s\n", text);
}

#define VO_AVAHI_BIND(name) complete = Bind(library, #name, api.name) && complete;

}  // namespace

const AvahiCore* LoadAvahiCore() {
  static const AvahiCore* core = [] {
    const AvahiCore* loaded = Load<AvahiCore>(kCoreLibrary, [](void* library, AvahiCore& api) {
      bool complete = true;
      VO_AVAHI_CORE_FUNCTIONS(VO_AVAHI_BIND)
      return complete;
    });
    if (loaded != nullptr) loaded->avahi_set_log_function(LogErrors);
    return loaded;
  }();
  return core;
}

const AvahiClientLibrary* LoadAvahiClient() {
  static const AvahiClientLibrary* client =
      Load<AvahiClientLibrary>(kClientLibrary, [](void* library, AvahiClientLibrary& api) {
        bool complete = true;
        VO_AVAHI_CLIENT_FUNCTIONS(VO_AVAHI_BIND)
        return complete;
      });
  return client;
}

}  // namespace vo::dnssd
