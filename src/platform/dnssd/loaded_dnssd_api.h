#pragma once
// DnsSdApi over a DNS-SD library loaded at run time: every entry point is looked up by name just
// before its call, and one that the library lacks is never called. What differs between operating
// systems (opening the library, looking a name up, waiting on sockets) sits behind DnsSdLibrary;
// platform/posix/ and platform/win32/ each give one and define LoadedDnsSdApi::Load.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dnssd_api.h"

namespace vo {

// An opened DNS-SD library and the system's way of waiting on its sockets.
class DnsSdLibrary {
 public:
  virtual ~DnsSdLibrary() = default;
  // The address of an entry point, or null when the library lacks it.
  virtual void* EntryPoint(const char* name) const = 0;
  // Waits up to the timeout until one of the sockets is readable; the positions of the readable
  // ones, in the order given. Negative sockets are passed over; without any it waits the whole
  // timeout.
  virtual std::vector<std::size_t> WaitForReadable(const std::vector<int>& sockets,
                                                   std::chrono::milliseconds timeout) const = 0;
};

class LoadedDnsSdApi : public DnsSdApi {
 public:
  // Opens the platform's DNS-SD library; null with a one-line reason when it cannot be loaded.
  // Linux: libvo-dnssd.so from the program's folder, else through the loader's search path, or
  // the file that the environment variable VO_DNSSD_LIBRARY names. Windows: "dnssd" in the
  // system's search order for libraries.
  static std::unique_ptr<LoadedDnsSdApi> Load(std::string* error);

  explicit LoadedDnsSdApi(std::unique_ptr<DnsSdLibrary> library) : library_(std::move(library)) {}

  std::unique_ptr<DnsSdOperation> Browse(std::uint32_t flags, std::uint32_t interfaceIndex,
                                         const std::string& type,
                                         std::function<void(const BrowseReply&)> reply,
                                         std::int32_t* error) override;
  std::unique_ptr<DnsSdOperation> Resolve(std::uint32_t flags, std::uint32_t interfaceIndex,
                                          const std::string& name, const std::string& type,
                                          const std::string& domain,
                                          std::function<void(const ResolveReply&)> reply,
                                          std::int32_t* error) override;
  std::unique_ptr<DnsSdOperation> QueryRecord(std::uint32_t flags, std::uint32_t interfaceIndex,
                                              const std::string& name, std::uint16_t type,
                                              std::uint16_t recordClass,
                                              std::function<void(const RecordReply&)> reply,
                                              std::int32_t* error) override;
  std::unique_ptr<DnsSdOperation> Register(std::uint32_t flags, std::uint32_t interfaceIndex,
                                           const std::string& name, const std::string& type,
                                           std::uint16_t port, std::string_view txt,
                                           std::function<void(const RegisterReply&)> reply,
                                           std::int32_t* error) override;
  std::string BuildTxtRecord(const TxtEntries& entries) override;
  std::vector<std::size_t> WaitForReplies(const std::vector<DnsSdOperation*>& operations,
                                          std::chrono::milliseconds timeout) override;

  // Our Linux library's own additions, where present: the interfaces of the embedded responder
  // and the name of the backend in use.
  bool SetAllowedInterfaces(const std::string& commaSeparatedNames);
  std::optional<std::string> BackendName();

  // The address of an entry point, or null when the library lacks it.
  void* EntryPoint(const char* name) const { return library_->EntryPoint(name); }
  const DnsSdLibrary& Library() const { return *library_; }

 private:
  const std::unique_ptr<DnsSdLibrary> library_;
};

}  // namespace vo
