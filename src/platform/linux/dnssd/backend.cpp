#include "platform/linux/dnssd/backend.h"

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <utility>

#include "platform/linux/dnssd/avahi_translation.h"
#include "platform/linux/dnssd/replies.h"

namespace vo::dnssd {

namespace {

// Avahi numbers alternative names "Name #2", "Name #3", ...; past this many taken names in a row
// something else is wrong and the caller hears of the collision.
constexpr int kMaxRenames = 100;

}  // namespace

Operation::Operation(Backend& backend, DNSServiceRef ref) : backend_(backend), ref_(ref) {
  backend_.operations_.insert(this);
}

Operation::~Operation() {
  backend_.operations_.erase(this);
}

Registration::Registration(Backend& backend, DNSServiceRef ref, ServiceDescription service)
    : Operation(backend, ref), service_(std::move(service)) {
  txt_ = StringListFromTxt(service_.txt.data(), service_.txt.size()).value_or(nullptr);
}

Registration::~Registration() {
  Owner().ReleaseName(this);
  avahi_string_list_free(txt_);
}

int Registration::Start() {
  if (Owner().Failed()) return AVAHI_ERR_DISCONNECTED;
  if (!CreateGroup()) return Owner().LastError();
  return Owner().HostEstablished() ? Publish() : AVAHI_OK;
}

int Registration::Publish() {
  if (name_.empty()) name_ = service_.name.empty() ? Owner().HostName() : service_.name;
  for (int attempt = 0; attempt < kMaxRenames; ++attempt) {
    // A name this process or host already publishes collides at once, before any probing.
    int error = AVAHI_ERR_COLLISION;
    if (Owner().ClaimName(this, NameKey())) error = AddAndCommit(name_, txt_);
    if (error == AVAHI_OK) {
      published_ = true;
      return AVAHI_OK;
    }
    Withdraw();
    if (error == AVAHI_ERR_COLLISION && !service_.autoRename) {
      // Told the way a collision found by probing is told: by the reply, not the call.
      QueueError(Reference(), kDNSServiceErr_NameConflict);
      return AVAHI_OK;
    }
    if (error != AVAHI_ERR_COLLISION) return error;
    TakeAlternativeName();
  }
  return AVAHI_ERR_COLLISION;
}

void Registration::TakeAlternativeName() {
  Owner().ReleaseName(this);
  char* alternative = avahi_alternative_service_name(name_.c_str());
  if (alternative == nullptr) return;
  name_ = alternative;
  avahi_free(alternative);
}

// DNS names compare without regard to ASCII case.
std::string Registration::NameKey() const {
  std::string key =
      name_ + '\0' + service_.type + '\0' + (service_.domain.empty() ? "local" : service_.domain);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

void Registration::HostStateChanged(bool established) {
  if (established && !published_) {
    int error = Publish();
    if (error != AVAHI_OK) QueueError(Reference(), FromAvahiError(error));
  } else if (!established && published_) {
    // The service names this host's name, which is being probed again: withdraw until it stands.
    Withdraw();
    published_ = false;
  }
}

void Registration::GroupStateChanged(AvahiEntryGroupState state) {
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      QueueRegisterReply(Reference(), name_, service_.type, service_.domain);
      break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
      Withdraw();
      published_ = false;
      if (!service_.autoRename) {
        QueueError(Reference(), kDNSServiceErr_NameConflict);
        break;
      }
      TakeAlternativeName();
      int error = Publish();
      if (error != AVAHI_OK) QueueError(Reference(), FromAvahiError(error));
      break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
      QueueError(Reference(), FromAvahiError(Owner().LastError()));
      break;
    default:
      break;
  }
}

bool Backend::ClaimName(const Operation* owner, const std::string& key) {
  for (const auto& [claimant, claimed] : claimedNames_) {
    if (claimant != owner && claimed == key) return false;
  }
  claimedNames_[owner] = key;
  return true;
}

void Backend::ReleaseName(const Operation* owner) {
  claimedNames_.erase(owner);
}

void Backend::Discard(std::unique_ptr<Operation> operation) {
  PollLock lock(*this);
  operation.reset();
}

void Backend::HostStateChanged(bool established) {
  hostEstablished_ = established;
  for (Operation* operation : operations_) operation->HostStateChanged(established);
}

void Backend::Fail() {
  failed_ = true;
  for (Operation* operation : operations_) {
    QueueError(operation->Reference(), kDNSServiceErr_ServiceNotRunning);
  }
}

}  // namespace vo::dnssd
