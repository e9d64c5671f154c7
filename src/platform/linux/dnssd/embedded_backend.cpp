// The responder and browser of our own, through avahi-core: used where no avahi-daemon answers.
// It shares port 5353 with other stacks but must not run beside avahi-daemon (the two would claim
// the same host records), which is why it starts only when the daemon is out of reach and stops
// once the daemon answers again (backend_selection.cpp).
#include <avahi-common/alternative.h>
#include <avahi-common/malloc.h>

#include <utility>
#include <vector>

#include "platform/linux/dnssd/avahi_library.h"
#include "platform/linux/dnssd/backend.h"
#include "platform/linux/dnssd/replies.h"

namespace vo::dnssd {

namespace {

// Room for the largest record data one DNS message can carry.
constexpr std::size_t kMaxRecordData = 65535;

const char* NullWhenEmpty(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

// Loaded before the backend starts; the callbacks below run only once it has.
const AvahiCore& Core() {
  return *LoadAvahiCore();
}

void OnRecordEvent(AvahiSRecordBrowser*, AvahiIfIndex interface, AvahiProtocol,
                   AvahiBrowserEvent event, AvahiRecord* record, AvahiLookupResultFlags,
                   void* userdata) {
  auto* operation = static_cast<Operation*>(userdata);
  if (event == AVAHI_BROWSER_FAILURE) {
    QueueError(operation->Reference(), FromAvahiError(operation->Owner().LastError()));
    return;
  }
  if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
  std::vector<std::uint8_t> data(kMaxRecordData);
  std::size_t size = Core().avahi_rdata_serialize(record, data.data(), data.size());
  if (size == static_cast<std::size_t>(-1)) return;
  QueueRecordReply(operation->Reference(), event == AVAHI_BROWSER_NEW ? kDNSServiceFlagsAdd : 0,
                   interface, record->key->name, record->key->clazz, record->key->type, data.data(),
                   size, record->ttl);
}

void OnEntryGroupState(AvahiServer*, AvahiSEntryGroup*, AvahiEntryGroupState state,
                       void* userdata) {
  OnGroupState(state, userdata);
}

class EmbeddedBackend final : public Backend {
 public:
  EmbeddedBackend() : Backend(avahi_threaded_poll_new()) {}

  ~EmbeddedBackend() override {
    if (poll_ == nullptr) return;
    avahi_threaded_poll_stop(poll_);
    if (server_ != nullptr) Core().avahi_server_free(server_);
    avahi_threaded_poll_free(poll_);
  }

  bool Start(const std::vector<std::string>& interfaces, int& error) {
    if (poll_ == nullptr) {
      error = AVAHI_ERR_NO_MEMORY;
      return false;
    }
    AvahiServerConfig config;
    Core().avahi_server_config_init(&config);
    // IPv4 is what the helper talks; the host's addresses are published so that players can
    // resolve it; nothing else about the machine is announced.
    config.use_ipv4 = 1;
    config.use_ipv6 = 0;
    config.publish_addresses = 1;
    config.publish_hinfo = 0;
    config.publish_workstation = 0;
    config.publish_domain = 0;
    config.publish_a_on_ipv6 = 0;
    config.publish_aaaa_on_ipv4 = 0;
    config.enable_wide_area = 0;
    for (const std::string& name : interfaces) {
      config.allow_interfaces = avahi_string_list_add(config.allow_interfaces, name.c_str());
    }
    server_ = Core().avahi_server_new(avahi_threaded_poll_get(poll_), &config, OnServerState, this,
                                      &error);
    Core().avahi_server_config_free(&config);
    if (server_ == nullptr) return false;
    if (avahi_threaded_poll_start(poll_) < 0) {
      error = AVAHI_ERR_FAILURE;
      return false;
    }
    return true;
  }

  const char* Name() const override { return "embedded"; }

  std::unique_ptr<Operation> Browse(DNSServiceRef ref, const BrowseRequest& request,
                                    int& error) override {
    return StartLookup<AvahiSServiceBrowser>(
        *this, ref, error, Core().avahi_s_service_browser_free, [&](Operation* operation) {
          return Core().avahi_s_service_browser_new(
              server_, request.interface, AVAHI_PROTO_INET, request.type.c_str(),
              NullWhenEmpty(request.domain), AvahiLookupFlags(0),
              OnServiceEvent<AvahiSServiceBrowser>, operation);
        });
  }

  std::unique_ptr<Operation> Resolve(DNSServiceRef ref, const ResolveRequest& request,
                                     int& error) override {
    return StartLookup<AvahiSServiceResolver>(
        *this, ref, error, Core().avahi_s_service_resolver_free, [&](Operation* operation) {
          return Core().avahi_s_service_resolver_new(
              server_, request.interface, AVAHI_PROTO_INET, request.name.c_str(),
              request.type.c_str(), NullWhenEmpty(request.domain), AVAHI_PROTO_INET,
              AVAHI_LOOKUP_NO_ADDRESS,
              OnServiceResolved<AvahiSServiceResolver, TxtOrder::kLastEntryFirst>, operation);
        });
  }

  std::unique_ptr<Operation> QueryRecord(DNSServiceRef ref, const RecordRequest& request,
                                         int& error) override {
    AvahiKey* key = Core().avahi_key_new(request.name.c_str(), request.rrclass, request.rrtype);
    if (key == nullptr) {
      error = AVAHI_ERR_INVALID_KEY;
      return nullptr;
    }
    // avahi-core cannot tell from the name whether to ask by multicast; the names asked for
    // here are the hosts of services found on the link.
    auto operation = StartLookup<AvahiSRecordBrowser>(
        *this, ref, error, Core().avahi_s_record_browser_free, [&](Operation* userdata) {
          return Core().avahi_s_record_browser_new(server_, request.interface, AVAHI_PROTO_INET,
                                                   key, AVAHI_LOOKUP_USE_MULTICAST, OnRecordEvent,
                                                   userdata);
        });
    Core().avahi_key_unref(key);
    return operation;
  }

  std::unique_ptr<Operation> Register(DNSServiceRef ref, ServiceDescription service,
                                      int& error) override;

  int LastError() override {
    return server_ != nullptr ? Core().avahi_server_errno(server_) : AVAHI_ERR_DISCONNECTED;
  }

  std::string HostName() override {
    const char* name = server_ != nullptr ? Core().avahi_server_get_host_name(server_) : nullptr;
    return name != nullptr ? name : "";
  }

  void Shutdown() override {
    // Freeing the entry groups and then the server sends the goodbye packets, so that peers drop
    // this host's services now instead of when their records expire.
    avahi_threaded_poll_stop(poll_);
    PollLock lock(*this);
    failed_ = true;
    for (Operation* operation : operations_) operation->Detach();
    if (server_ != nullptr) Core().avahi_server_free(server_);
    server_ = nullptr;
  }

  AvahiServer* Server() const { return server_; }

 private:
  static void OnServerState(AvahiServer* server, AvahiServerState state, void* userdata) {
    auto* backend = static_cast<EmbeddedBackend*>(userdata);
    switch (state) {
      case AVAHI_SERVER_RUNNING:
        backend->HostStateChanged(true);
        break;
      case AVAHI_SERVER_COLLISION: {
        // Another host holds this host's name: take the next free one and probe again.
        backend->HostStateChanged(false);
        char* alternative = avahi_alternative_host_name(Core().avahi_server_get_host_name(server));
        if (alternative == nullptr || Core().avahi_server_set_host_name(server, alternative) < 0) {
          backend->Fail();
        }
        avahi_free(alternative);
        break;
      }
      case AVAHI_SERVER_REGISTERING:
        backend->HostStateChanged(false);
        break;
      case AVAHI_SERVER_FAILURE:
        backend->Fail();
        break;
      default:
        break;
    }
  }

  AvahiServer* server_ = nullptr;
};

// avahi-core's entry groups for GroupRegistration.
struct EmbeddedGroups {
  using Backend = EmbeddedBackend;
  using Group = AvahiSEntryGroup;
  static Group* New(Backend& backend, void* userdata) {
    return Core().avahi_s_entry_group_new(backend.Server(), OnEntryGroupState, userdata);
  }
  static int AddService(Backend& backend, Group* group, const ServiceDescription& service,
                        const std::string& name, AvahiStringList* txt) {
    return Core().avahi_server_add_service_strlst(
        backend.Server(), group, service.interface, AVAHI_PROTO_UNSPEC, AVAHI_PUBLISH_NO_COOKIE,
        name.c_str(), service.type.c_str(), NullWhenEmpty(service.domain),
        NullWhenEmpty(service.host), service.port, txt);
  }
  static int Commit(Group* group) { return Core().avahi_s_entry_group_commit(group); }
  static void Reset(Group* group) { Core().avahi_s_entry_group_reset(group); }
  static void Free(Group* group) { Core().avahi_s_entry_group_free(group); }
};

std::unique_ptr<Operation> EmbeddedBackend::Register(DNSServiceRef ref, ServiceDescription service,
                                                     int& error) {
  return StartRegistration<EmbeddedGroups>(*this, ref, std::move(service), error);
}

}  // namespace

std::unique_ptr<Backend> StartEmbeddedBackend(const std::vector<std::string>& interfaces,
                                              int& error) {
  if (LoadAvahiCore() == nullptr) {
    error = AVAHI_ERR_NOT_SUPPORTED;
    return nullptr;
  }
  auto backend = std::make_unique<EmbeddedBackend>();
  if (!backend->Start(interfaces, error)) return nullptr;
  return backend;
}

}  // namespace vo::dnssd
