#pragma once
// DnsSdApi over a DNS-SD library loaded at run time: every entry point is looked up by name just
// before its call, and one that the library lacks is never called.
#include <memory>
#include <optional>
#include <string>

#include "platform/dnssd_api.h"

namespace vo {

// Our library over Avahi, built beside the program.
inline constexpr char kDnsSdLibraryName[] = "libvo-dnssd.so";

class LoadedDnsSdApi : public DnsSdApi {
 public:
  // Loads the library from the program's folder, else through the loader's search path; the
  // environment variable VO_DNSSD_LIBRARY names another file. Null with a one-line reason when it
  // cannot be loaded.
  static std::unique_ptr<LoadedDnsSdApi> Load(std::string* error);
  ~LoadedDnsSdApi() override;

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

  // Our library's own additions, where present: the interfaces of the embedded responder and the
  // name of the backend in use.
  bool SetAllowedInterfaces(const std::string& commaSeparatedNames);
  std::optional<std::string> BackendName();

  // The address of an entry point, or null when the library lacks it.
  void* EntryPoint(const char* name) const;

 private:
  explicit LoadedDnsSdApi(void* library) : library_(library) {}
  void* library_;
};

}  // namespace vo
