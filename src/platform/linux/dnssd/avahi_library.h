#pragma once
// avahi-core and avahi-client, loaded at run time each into its own private symbol scope.
//
// Both libraries export a function named avahi_entry_group_free, with different arguments.
// Linked into one program, avahi-core's own calls to its function land in avahi-client's (or the
// other way round) and abort. Loaded with RTLD_LOCAL, each library's calls resolve inside itself.
// avahi-common, which both share without clashing, is linked as usual.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-core/core.h>
#include <avahi-core/log.h>
#include <avahi-core/lookup.h>
#include <avahi-core/publish.h>
#include <avahi-core/rr.h>

namespace vo::dnssd {

// The functions of each library that the backends call; the member has the function's name.
#define VO_AVAHI_CORE_FUNCTIONS(X)   \
  X(avahi_server_new)                \
  X(avahi_server_free)               \
  X(avahi_server_config_init)        \
  X(avahi_server_config_free)        \
  X(avahi_server_errno)              \
  X(avahi_server_get_host_name)      \
  X(avahi_server_set_host_name)      \
  X(avahi_server_add_service_strlst) \
  X(avahi_s_service_browser_new)     \
  X(avahi_s_service_browser_free)    \
  X(avahi_s_service_resolver_new)    \
  X(avahi_s_service_resolver_free)   \
  X(avahi_s_record_browser_new)      \
  X(avahi_s_record_browser_free)     \
  X(avahi_s_entry_group_new)         \
  X(avahi_s_entry_group_free)        \
  X(avahi_s_entry_group_commit)      \
  X(avahi_s_entry_group_reset)       \
  X(avahi_key_new)                   \
  X(avahi_key_unref)                 \
  X(avahi_rdata_serialize)           \
  X(avahi_set_log_function)

#define VO_AVAHI_CLIENT_FUNCTIONS(X) \
  X(avahi_client_new)                \
  X(avahi_client_free)               \
  X(avahi_client_errno)              \
  X(avahi_client_get_host_name)      \
  X(avahi_service_browser_new)       \
  X(avahi_service_browser_free)      \
  X(avahi_service_resolver_new)      \
  X(avahi_service_resolver_free)     \
  X(avahi_record_browser_new)        \
  X(avahi_record_browser_free)       \
  X(avahi_entry_group_new)           \
  X(avahi_entry_group_free)          \
  X(avahi_entry_group_commit)        \
  X(avahi_entry_group_reset)         \
  X(avahi_entry_group_add_service_strlst)

#define VO_AVAHI_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;

struct AvahiCore {
  VO_AVAHI_CORE_FUNCTIONS(VO_AVAHI_FUNCTION_POINTER)
};

struct AvahiClientLibrary {
  VO_AVAHI_CLIENT_FUNCTIONS(VO_AVAHI_FUNCTION_POINTER)
};

// The loaded library, or null when it is not installed, lacks a function, or cannot be kept apart
// from a copy of the clashing function that the program already has. Loaded once, never unloaded.
const AvahiCore* LoadAvahiCore();
const AvahiClientLibrary* LoadAvahiClient();

}  // namespace vo::dnssd
