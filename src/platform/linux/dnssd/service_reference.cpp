#include "platform/linux/dnssd/service_reference.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/linux/dnssd/avahi_translation.h"
#include "platform/linux/dnssd/backend.h"
#include "platform/linux/dnssd/replies.h"

// The pipe holds one byte exactly while replies wait: the first queued reply writes it, and
// DNSServiceProcessResult puts it back after taking a reply when more are left. So the socket is
// readable exactly when a reply waits, and a caller that never processes cannot fill the pipe.
struct VoDnsSdReference {
  VoDnsSdReference(vo::dnssd::ReplyFunction function, void* userContext)
      : reply(function), context(userContext) {}
  ~VoDnsSdReference() {
    if (readFd >= 0) ::close(readFd);
    if (writeFd >= 0) ::close(writeFd);
  }
  VoDnsSdReference(const VoDnsSdReference&) = delete;
  VoDnsSdReference& operator=(const VoDnsSdReference&) = delete;

  const vo::dnssd::ReplyFunction reply;
  void* const context;
  int readFd = -1;
  vo::dnssd::OperationStarter starter;  // set when opened

  std::mutex operationMutex;  // guards backend and operation once the reference is open
  std::shared_ptr<vo::dnssd::Backend> backend;
  std::unique_ptr<vo::dnssd::Operation> operation;  // null once released or not moved

  std::mutex mutex;  // guards the fields below
  int writeFd = -1;  // closed on release, which wakes every waiting DNSServiceProcessResult
  std::deque<vo::dnssd::PendingReply> replies;
  int activeCalls = 0;  // DNSServiceProcessResult calls under way; the last one frees after release
  bool released = false;
};

namespace vo::dnssd {

namespace {

// A caller that never processes a browse still gets the latest news; the oldest are dropped.
constexpr std::size_t kMaxWaitingReplies = 4096;

// The references open to the caller. A pointer that is not here (never opened, or released) is
// refused by every entry point instead of being read.
struct OpenReferences {
  std::mutex mutex;
  std::unordered_set<DNSServiceRef> references;
};

OpenReferences& Open() {
  // Never destroyed: other threads may still call in while the process exits.
  static auto* open = new OpenReferences;
  return *open;
}

void WakeReader(DNSServiceRef ref) {
  const char byte = 0;
  // Non-blocking: if the pipe could not take the byte it is readable already.
  [[maybe_unused]] ssize_t written = ::write(ref->writeFd, &byte, 1);
}

// Waits for the byte of a waiting reply; false when the write end was closed by a release.
bool TakeByte(int fd) {
  while (true) {
    char byte;
    ssize_t got = ::read(fd, &byte, 1);
    if (got == 1) return true;
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The caller made the socket non-blocking: wait here, as the interface promises.
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, -1);
  }
}

void FinishCall(DNSServiceRef ref) {
  bool destroy = false;
  {
    std::lock_guard lock(ref->mutex);
    --ref->activeCalls;
    destroy = ref->released && ref->activeCalls == 0;
  }
  if (destroy) delete ref;
}

}  // namespace

DNSServiceRef NewReference(ReplyFunction reply, void* context) {
  auto ref = std::make_unique<VoDnsSdReference>(reply, context);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  ref->readFd = fds[0];
  ref->writeFd = fds[1];
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  return ref.release();
}

const ReplyFunction& ReplyOf(DNSServiceRef ref) {
  return ref->reply;
}

void* ContextOf(DNSServiceRef ref) {
  return ref->context;
}

void OpenReference(DNSServiceRef ref, std::shared_ptr<Backend> backend,
                   std::unique_ptr<Operation> operation, OperationStarter starter) {
  ref->backend = std::move(backend);
  ref->operation = std::move(operation);
  ref->starter = std::move(starter);
  std::lock_guard lock(Open().mutex);
  Open().references.insert(ref);
}

void DiscardReference(DNSServiceRef ref) {
  delete ref;
}

void QueueReply(DNSServiceRef ref, PendingReply reply) {
  std::lock_guard lock(ref->mutex);
  if (ref->released) return;
  if (ref->replies.size() >= kMaxWaitingReplies) ref->replies.pop_front();
  if (ref->replies.empty()) WakeReader(ref);
  ref->replies.push_back(std::move(reply));
}

int ReferenceSocket(DNSServiceRef ref) {
  std::lock_guard lock(Open().mutex);
  return Open().references.count(ref) > 0 ? ref->readFd : -1;
}

DNSServiceErrorType ProcessReply(DNSServiceRef ref) {
  {
    std::lock_guard openLock(Open().mutex);
    if (Open().references.count(ref) == 0) return kDNSServiceErr_BadReference;
    std::lock_guard lock(ref->mutex);
    ++ref->activeCalls;
  }
  bool woken = TakeByte(ref->readFd);
  PendingReply reply;
  DNSServiceFlags more = 0;
  DNSServiceErrorType result = kDNSServiceErr_NoError;
  {
    std::lock_guard lock(ref->mutex);
    if (ref->released || !woken) {
      result = kDNSServiceErr_BadReference;
    } else if (!ref->replies.empty()) {
      reply = std::move(ref->replies.front());
      ref->replies.pop_front();
      if (!ref->replies.empty()) {
        more = kDNSServiceFlagsMoreComing;
        WakeReader(ref);
      }
    }
  }
  // The reply function may release this reference; it stays alive until this call finishes,
  // even when the reply function throws.
  struct FinishOnReturn {
    DNSServiceRef ref;
    ~FinishOnReturn() { FinishCall(ref); }
  } finish{ref};
  if (reply) reply(ref, more);
  return result;
}

void MoveReferences(const Backend& from, const std::shared_ptr<Backend>& to) {
  // Each reference to move is held like a DNSServiceProcessResult call, so that a release meanwhile
  // does not free it.
  std::vector<DNSServiceRef> moving;
  {
    std::lock_guard openLock(Open().mutex);
    for (DNSServiceRef ref : Open().references) {
      std::lock_guard operationLock(ref->operationMutex);
      if (ref->backend.get() != &from) continue;
      std::lock_guard lock(ref->mutex);
      ++ref->activeCalls;
      moving.push_back(ref);
    }
  }
  for (DNSServiceRef ref : moving) {
    std::shared_ptr<Backend> left;
    std::unique_ptr<Operation> ended;
    {
      std::lock_guard operationLock(ref->operationMutex);
      if (ref->operation) {
        int avahiError = AVAHI_OK;
        std::unique_ptr<Operation> started;
        {
          PollLock pollLock(*to);
          started = ref->starter(*to, ref, avahiError);
        }
        if (!started) QueueError(ref, FromAvahiError(avahiError));
        ended = std::exchange(ref->operation, std::move(started));
        left = std::exchange(ref->backend, to);
      }
    }
    if (left) left->Discard(std::move(ended));
    FinishCall(ref);
  }
}

void ReleaseReference(DNSServiceRef ref) {
  {
    std::lock_guard lock(Open().mutex);
    if (Open().references.erase(ref) == 0) return;
  }
  std::shared_ptr<Backend> backend;
  std::unique_ptr<Operation> operation;
  {
    std::lock_guard lock(ref->operationMutex);
    backend = ref->backend;
    operation = std::move(ref->operation);
  }
  // After this no Avahi callback can queue on the reference any more.
  backend->Discard(std::move(operation));
  bool destroy = false;
  {
    std::lock_guard lock(ref->mutex);
    ref->released = true;
    ::close(ref->writeFd);
    ref->writeFd = -1;
    ref->replies.clear();
    destroy = ref->activeCalls == 0;
  }
  if (destroy) delete ref;
}

}  // namespace vo::dnssd
