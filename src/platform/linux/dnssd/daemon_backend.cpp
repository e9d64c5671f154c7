// The system's avahi-daemon through avahi-client: one D-Bus connection for the whole process.
#include <utility>

#include "platform/linux/dnssd/avahi_library.h"
#include "platform/linux/dnssd/backend.h"
#include "platform/linux/dnssd/replies.h"

namespace vo::dnssd {

namespace {

// The daemon's record events carry no TTL; this is the TTL mDNS gives a host's address records.
constexpr std::uint32_t kAssumedRecordTtl = 120;

const char* NullWhenEmpty(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}

// Loaded before the backend starts; everything below runs only once it has.
const AvahiClientLibrary& Client() {
  return *LoadAvahiClient();
}

void OnRecordEvent(AvahiRecordBrowser*, AvahiIfIndex interface, AvahiProtocol,
                   AvahiBrowserEvent event, const char* name, std::uint16_t rrclass,
                   std::uint16_t rrtype, const void* rdata, std::size_t size,
                   AvahiLookupResultFlags, void* userdata) {
  auto* operation = static_cast<Operation*>(userdata);
  if (event == AVAHI_BROWSER_FAILURE) {
    QueueError(operation->Reference(), FromAvahiError(operation->Owner().LastError()));
    return;
  }
  if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
  QueueRecordReply(operation->Reference(), event == AVAHI_BROWSER_NEW ? kDNSServiceFlagsAdd : 0,
                   interface, name, rrclass, rrtype, rdata, size, kAssumedRecordTtl);
}

void OnEntryGroupState(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
  OnGroupState(state, userdata);
}

class DaemonBackend final : public Backend {
 public:
  DaemonBackend() : Backend(avahi_threaded_poll_new()) {}

  ~DaemonBackend() override {
    if (poll_ == nullptr) return;
    avahi_threaded_poll_stop(poll_);
    if (client_ != nullptr) Client().avahi_client_free(client_);
    avahi_threaded_poll_free(poll_);
  }

  // False when no daemon answers on the system bus (or there is no system bus).
  bool Start() {
    if (poll_ == nullptr) return false;
    int error = 0;
    client_ = Client().avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
                                        OnClientState, this, &error);
    return client_ != nullptr && avahi_threaded_poll_start(poll_) >= 0;
  }

  const char* Name() const override { return "avahi-daemon"; }

  std::unique_ptr<Operation> Browse(DNSServiceRef ref, const BrowseRequest& request,
                                    int& error) override {
    return StartLookup<AvahiServiceBrowser>(
        *this, ref, error, Client().avahi_service_browser_free, [&](Operation* operation) {
          return Client().avahi_service_browser_new(
              client_, request.interface, AVAHI_PROTO_INET, request.type.c_str(),
              NullWhenEmpty(request.domain), AvahiLookupFlags(0),
              OnServiceEvent<AvahiServiceBrowser>, operation);
        });
  }

  std::unique_ptr<Operation> Resolve(DNSServiceRef ref, const ResolveRequest& request,
                                     int& error) override {
    return StartLookup<AvahiServiceResolver>(
        *this, ref, error, Client().avahi_service_resolver_free, [&](Operation* operation) {
          return Client().avahi_service_resolver_new(
              client_, request.interface, AVAHI_PROTO_INET, request.name.c_str(),
              request.type.c_str(), NullWhenEmpty(request.domain), AVAHI_PROTO_INET,
              AVAHI_LOOKUP_NO_ADDRESS,
              OnServiceResolved<AvahiServiceResolver, TxtOrder::kFirstEntryFirst>, operation);
        });
  }

  std::unique_ptr<Operation> QueryRecord(DNSServiceRef ref, const RecordRequest& request,
                                         int& error) override {
    return StartLookup<AvahiRecordBrowser>(
        *this, ref, error, Client().avahi_record_browser_free, [&](Operation* operation) {
          return Client().avahi_record_browser_new(
              client_, request.interface, AVAHI_PROTO_INET, request.name.c_str(), request.rrclass,
              request.rrtype, AvahiLookupFlags(0), OnRecordEvent, operation);
        });
  }

  std::unique_ptr<Operation> Register(DNSServiceRef ref, ServiceDescription service,
                                      int& error) override;

  int LastError() override { return Client().avahi_client_errno(client_); }

  // A daemon that has just gone fails calls before its client hears so.
  bool GoneAfter(int avahiError) override {
    bool gone = avahiError == AVAHI_ERR_NO_DAEMON || avahiError == AVAHI_ERR_DISCONNECTED ||
                avahiError == AVAHI_ERR_DBUS_ERROR;
    if (gone) failed_ = true;
    return gone;
  }

  std::string HostName() override {
    const char* name = Client().avahi_client_get_host_name(client_);
    return name != nullptr ? name : "";
  }

  AvahiClient* Connection() const { return client_; }

 private:
  // Also called from inside avahi_client_new, before client_ is set.
  static void OnClientState(AvahiClient*, AvahiClientState state, void* userdata) {
    auto* backend = static_cast<DaemonBackend*>(userdata);
    switch (state) {
      case AVAHI_CLIENT_S_RUNNING:
        backend->HostStateChanged(true);
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        backend->HostStateChanged(false);
        break;
      case AVAHI_CLIENT_FAILURE:
        backend->Fail();
        break;
      default:
        break;
    }
  }

  AvahiClient* client_ = nullptr;
};

// avahi-client's entry groups for GroupRegistration.
struct DaemonGroups {
  using Backend = DaemonBackend;
  using Group = AvahiEntryGroup;
  static Group* New(Backend& backend, void* userdata) {
    return Client().avahi_entry_group_new(backend.Connection(), OnEntryGroupState, userdata);
  }
  static int AddService(Backend&, Group* group, const ServiceDescription& service,
                        const std::string& name, AvahiStringList* txt) {
    return Client().avahi_entry_group_add_service_strlst(
        group, service.interface, AVAHI_PROTO_UNSPEC, AVAHI_PUBLISH_NO_COOKIE, name.c_str(),
        service.type.c_str(), NullWhenEmpty(service.domain), NullWhenEmpty(service.host),
        service.port, txt);
  }
  static int Commit(Group* group) { return Client().avahi_entry_group_commit(group); }
  static void Reset(Group* group) { Client().avahi_entry_group_reset(group); }
  static void Free(Group* group) { Client().avahi_entry_group_free(group); }
};

std::unique_ptr<Operation> DaemonBackend::Register(DNSServiceRef ref, ServiceDescription service,
                                                   int& error) {
  return StartRegistration<DaemonGroups>(*this, ref, std::move(service), error);
}

}  // namespace

std::unique_ptr<Backend> StartDaemonBackend() {
  if (LoadAvahiClient() == nullptr) return nullptr;
  auto backend = std::make_unique<DaemonBackend>();
  if (!backend->Start()) return nullptr;
  return backend;
}

}  // namespace vo::dnssd
