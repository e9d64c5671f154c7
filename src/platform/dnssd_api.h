#pragma once
// The DNS-SD operations the helper uses, as the platform's DNS-SD library offers them: browse,
// resolve, address query, register, a reference's socket, processing one reply, release, and the
// TXT record builder. platform/dnssd/ implements it for Linux and Windows by loading the library at
// run time and looking each entry point up before calling it; a missing entry point is never
// called.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vo {

inline constexpr std::uint32_t kDnsSdFlagAdd = 0x2;
inline constexpr std::uint32_t kDnsSdFlagLongLivedQuery = 0x100;
inline constexpr std::uint32_t kDnsSdFlagForceMulticast = 0x400;
inline constexpr std::uint16_t kDnsTypeA = 1;
inline constexpr std::uint16_t kDnsClassIn = 1;
inline constexpr std::int32_t kDnsSdNoError = 0;
// Returned by this binding when the library lacks the entry point asked for.
inline constexpr std::int32_t kDnsSdMissingEntryPoint = -65537;

struct BrowseReply {
  std::uint32_t flags = 0;
  std::uint32_t interfaceIndex = 0;
  std::int32_t error = 0;
  std::string name;
  std::string type;
  std::string domain;
};

struct ResolveReply {
  std::uint32_t flags = 0;
  std::uint32_t interfaceIndex = 0;
  std::int32_t error = 0;
  std::string fullName;
  std::string hostTarget;
  std::uint16_t port = 0;  // host byte order
  std::string txt;         // the TXT record's wire bytes
};

struct RecordReply {
  std::uint32_t flags = 0;
  std::uint32_t interfaceIndex = 0;
  std::int32_t error = 0;
  std::string name;
  std::uint16_t type = 0;
  std::uint16_t recordClass = 0;
  std::string data;
  std::uint32_t ttl = 0;
};

struct RegisterReply {
  std::uint32_t flags = 0;
  std::int32_t error = 0;
  std::string name;
  std::string type;
  std::string domain;
};

// One DNS-SD operation; released when the last owner lets go of it (exactly once).
class DnsSdOperation {
 public:
  virtual ~DnsSdOperation() = default;
  // Waits up to the timeout for a reply; true when one waits.
  virtual bool WaitForReply(std::chrono::milliseconds timeout) = 0;
  // Reads one reply and runs its reply function on the calling thread.
  virtual std::int32_t ProcessResult() = 0;
  // The socket that is readable when a reply waits, for a front end's event loop; -1 when none.
  // On Windows it is a SOCKET, of which the lower 32 bits are all that is significant.
  virtual int Socket() const = 0;
};

using TxtEntries = std::vector<std::pair<std::string, std::string>>;

class DnsSdApi {
 public:
  virtual ~DnsSdApi() = default;

  virtual std::unique_ptr<DnsSdOperation> Browse(std::uint32_t flags, std::uint32_t interfaceIndex,
                                                 const std::string& type,
                                                 std::function<void(const BrowseReply&)> reply,
                                                 std::int32_t* error) = 0;
  virtual std::unique_ptr<DnsSdOperation> Resolve(std::uint32_t flags, std::uint32_t interfaceIndex,
                                                  const std::string& name, const std::string& type,
                                                  const std::string& domain,
                                                  std::function<void(const ResolveReply&)> reply,
                                                  std::int32_t* error) = 0;
  virtual std::unique_ptr<DnsSdOperation> QueryRecord(std::uint32_t flags,
                                                      std::uint32_t interfaceIndex,
                                                      const std::string& name, std::uint16_t type,
                                                      std::uint16_t recordClass,
                                                      std::function<void(const RecordReply&)> reply,
                                                      std::int32_t* error) = 0;
  // The port in host byte order; txt is the TXT record's wire bytes.
  virtual std::unique_ptr<DnsSdOperation> Register(std::uint32_t flags,
                                                   std::uint32_t interfaceIndex,
                                                   const std::string& name, const std::string& type,
                                                   std::uint16_t port, std::string_view txt,
                                                   std::function<void(const RegisterReply&)> reply,
                                                   std::int32_t* error) = 0;
  // The TXT record's wire bytes, built with the library's TXT record functions in entry order.
  virtual std::string BuildTxtRecord(const TxtEntries& entries) = 0;
  // Waits up to the timeout until a reply waits on any of the operations (null ones are passed
  // over); the positions of those with a reply waiting, in the order given. Without operations it
  // waits the whole timeout.
  virtual std::vector<std::size_t> WaitForReplies(const std::vector<DnsSdOperation*>& operations,
                                                  std::chrono::milliseconds timeout) = 0;
};

}  // namespace vo
