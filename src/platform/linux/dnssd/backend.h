#pragma once
// The two ways the library reaches the network, behind one interface: the system's avahi-daemon
// through avahi-client, or a responder and browser of its own through avahi-core. Either runs
// its Avahi objects on one AvahiThreadedPoll; every call from another thread holds its lock.
#include <avahi-common/address.h>
#include <avahi-common/defs.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/dnssd/service_reference.h"

namespace vo::dnssd {

class Backend;

// The Avahi object behind one reference. Made and destroyed with the poll lock held; its
// callbacks run on the poll thread and only queue replies on the reference.
class Operation {
 public:
  Operation(Backend& backend, DNSServiceRef ref);
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  DNSServiceRef Reference() const { return ref_; }
  Backend& Owner() const { return backend_; }

  // The host's own records are established (true) or withdrawn while it probes a name (false).
  virtual void HostStateChanged(bool /*established*/) {}
  // Frees the Avahi object now: the backend's Avahi state is going away before the reference.
  virtual void Detach() = 0;

 private:
  Backend& backend_;
  DNSServiceRef ref_;
};

struct BrowseRequest {
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  std::string type;    // without the final dot
  std::string domain;  // without the final dot; empty for the default domain
};

struct ResolveRequest {
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  std::string name;  // the instance name as a browse reply gives it (not escaped)
  std::string type;
  std::string domain;
};

struct RecordRequest {
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  std::string name;  // without the final dot
  std::uint16_t rrclass = 0;
  std::uint16_t rrtype = 0;
};

struct ServiceDescription {
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  std::string name;  // empty: the host's name
  std::string type;
  std::string domain;
  std::string host;               // empty: this host
  std::uint16_t port = 0;         // host byte order
  std::vector<std::uint8_t> txt;  // wire form, already checked
  bool autoRename = true;
};

// A registered service: publishes while the host's records stand, takes another name on a
// collision (unless told not to) and tells the caller the name it holds.
class Registration : public Operation {
 public:
  Registration(Backend& backend, DNSServiceRef ref, ServiceDescription service);
  ~Registration() override;

  // Makes the entry group and publishes now when the host's records stand, else once they do:
  // an Avahi error code.
  int Start();
  void HostStateChanged(bool established) override;
  void GroupStateChanged(AvahiEntryGroupState state);

 protected:
  virtual bool CreateGroup() = 0;
  // Adds the service under the name to the empty entry group and commits it.
  virtual int AddAndCommit(const std::string& name, AvahiStringList* txt) = 0;
  // Empties the entry group, withdrawing what it announced.
  virtual void Withdraw() = 0;
  const ServiceDescription& Service() const { return service_; }

 private:
  int Publish();
  void TakeAlternativeName();
  std::string NameKey() const;

  ServiceDescription service_;
  AvahiStringList* txt_ = nullptr;
  std::string name_;  // the name held now, after any renaming
  bool published_ = false;
};

// A registration on an entry group of either Avahi interface. Groups adapts the interface: its
// Backend, its Group, and static New (group with this registration as the callbacks' user data),
// AddService, Commit, Reset and Free.
template <typename Groups>
class GroupRegistration final : public Registration {
 public:
  using Owner = typename Groups::Backend;
  GroupRegistration(Owner& backend, DNSServiceRef ref, ServiceDescription service)
      : Registration(backend, ref, std::move(service)), backend_(backend) {}
  ~GroupRegistration() override { Detach(); }

  void Detach() override {
    if (group_ != nullptr) Groups::Free(group_);
    group_ = nullptr;
  }

 protected:
  bool CreateGroup() override {
    group_ = Groups::New(backend_, static_cast<Registration*>(this));
    return group_ != nullptr;
  }
  int AddAndCommit(const std::string& name, AvahiStringList* txt) override {
    if (group_ == nullptr) return AVAHI_ERR_BAD_STATE;
    int error = Groups::AddService(backend_, group_, Service(), name, txt);
    return error == AVAHI_OK ? Groups::Commit(group_) : error;
  }
  void Withdraw() override {
    if (group_ != nullptr) Groups::Reset(group_);
  }

 private:
  Owner& backend_;
  typename Groups::Group* group_ = nullptr;
};

// A browse, resolve or record query: one Avahi object and the function that frees it.
template <typename Object, typename Free>
class Lookup final : public Operation {
 public:
  Lookup(Backend& backend, DNSServiceRef ref, Free free) : Operation(backend, ref), free_(free) {}
  ~Lookup() override { Detach(); }
  void Hold(Object* object) { object_ = object; }
  void Detach() override {
    if (object_ != nullptr) free_(object_);
    object_ = nullptr;
  }

 private:
  Free free_;
  Object* object_ = nullptr;
};

class Backend {
 public:
  explicit Backend(AvahiThreadedPoll* poll) : poll_(poll) {}
  virtual ~Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  virtual const char* Name() const = 0;

  // The operations start with the poll lock held (PollLock). Null on failure, with an Avahi
  // error code in error.
  virtual std::unique_ptr<Operation> Browse(DNSServiceRef ref, const BrowseRequest& request,
                                            int& error) = 0;
  virtual std::unique_ptr<Operation> Resolve(DNSServiceRef ref, const ResolveRequest& request,
                                             int& error) = 0;
  virtual std::unique_ptr<Operation> QueryRecord(DNSServiceRef ref, const RecordRequest& request,
                                                 int& error) = 0;
  virtual std::unique_ptr<Operation> Register(DNSServiceRef ref, ServiceDescription service,
                                              int& error) = 0;

  // With the poll lock held: the last error Avahi reported, and the host's name.
  virtual int LastError() = 0;
  virtual std::string HostName() = 0;

  // At process exit: withdraws what this process announced, saying goodbye on the network.
  virtual void Shutdown() {}

  // Once failed, the backend takes no new operations; the next one starts a fresh backend.
  bool Failed() const { return failed_.load(); }
  // After an operation failed to start with the Avahi error: true when the error shows the
  // backend gone, which then counts as failed.
  virtual bool GoneAfter(int /*avahiError*/) { return false; }

  // Ends an operation: frees its Avahi object under the poll lock.
  void Discard(std::unique_ptr<Operation> operation);

  bool HostEstablished() const { return hostEstablished_; }

  // With the poll lock held: one registration of this process per service name. Avahi lets two
  // registrations with identical records share a name, and then withdrawing one says goodbye
  // for the other's records too. False when another registration claims the key.
  bool ClaimName(const Operation* owner, const std::string& key);
  void ReleaseName(const Operation* owner);

 protected:
  friend class Operation;
  friend class PollLock;

  // On the poll thread (or while the backend starts): the host's records stand or not.
  void HostStateChanged(bool established);
  // On the poll thread: the backend can go on no longer; every open operation hears of it.
  void Fail();

  AvahiThreadedPoll* poll_;
  std::set<Operation*> operations_;                       // guarded by the poll lock
  std::map<const Operation*, std::string> claimedNames_;  // guarded by the poll lock
  bool hostEstablished_ = false;                          // guarded by the poll lock
  std::atomic<bool> failed_{false};
};

// Starts a lookup with create(operation), which passes the operation to Avahi as the callbacks'
// user data and returns the new Avahi object (null on failure); free(object) ends it.
template <typename Object, typename Free, typename Create>
std::unique_ptr<Operation> StartLookup(Backend& backend, DNSServiceRef ref, int& error, Free free,
                                       Create create) {
  if (backend.Failed()) {
    error = AVAHI_ERR_DISCONNECTED;
    return nullptr;
  }
  auto lookup = std::make_unique<Lookup<Object, Free>>(backend, ref, free);
  Object* object = create(static_cast<Operation*>(lookup.get()));
  if (object == nullptr) {
    error = backend.LastError();
    return nullptr;
  }
  lookup->Hold(object);
  return lookup;
}

// Starts a registration with the poll lock held; null on failure, with an Avahi error code.
template <typename Groups>
std::unique_ptr<Operation> StartRegistration(typename Groups::Backend& backend, DNSServiceRef ref,
                                             ServiceDescription service, int& error) {
  auto registration = std::make_unique<GroupRegistration<Groups>>(backend, ref, std::move(service));
  error = registration->Start();
  if (error != AVAHI_OK) return nullptr;
  return registration;
}

// Holds the poll lock of a backend; never taken on the poll thread itself.
class PollLock {
 public:
  explicit PollLock(Backend& backend) : poll_(backend.poll_) { avahi_threaded_poll_lock(poll_); }
  ~PollLock() { avahi_threaded_poll_unlock(poll_); }
  PollLock(const PollLock&) = delete;
  PollLock& operator=(const PollLock&) = delete;

 private:
  AvahiThreadedPoll* poll_;
};

// Starts a backend on the system's avahi-daemon; null when no daemon answers on the system bus.
std::unique_ptr<Backend> StartDaemonBackend();

// Starts the embedded responder on the named interfaces (all when empty); null on failure, with
// an Avahi error code in error.
std::unique_ptr<Backend> StartEmbeddedBackend(const std::vector<std::string>& interfaces,
                                              int& error);

// The backend for a new operation: the running one, else the daemon's when it answers, else the
// embedded responder. Null when none can start, with a DNS-SD error code in error.
std::shared_ptr<Backend> AcquireBackend(DNSServiceErrorType& error);

}  // namespace vo::dnssd
