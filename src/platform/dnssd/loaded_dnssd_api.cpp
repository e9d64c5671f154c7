#include "platform/dnssd/loaded_dnssd_api.h"

#include <climits>
#include <vector>

#include "platform/dnssd/dns_sd_interface.h"

namespace vo {

namespace {

// Ports cross the interface in network byte order.
std::uint16_t SwapByteOrder(std::uint16_t port) {
  return static_cast<std::uint16_t>(((port & 0xFF) << 8) | (port >> 8));
}

std::string Text(const char* text) {
  return text ? text : "";
}

// One operation: the library's reference and the reply function that its context points to.
class LoadedOperation : public DnsSdOperation {
 public:
  explicit LoadedOperation(const LoadedDnsSdApi& api) : api_(api) {}
  ~LoadedOperation() override {
    auto deallocate = Entry<decltype(&DNSServiceRefDeallocate)>("DNSServiceRefDeallocate");
    // Without the entry point the reference cannot be released; it is left, never reused.
    if (reference_ && deallocate) deallocate(reference_);
  }

  template <typename Function>
  Function Entry(const char* name) const {
    return reinterpret_cast<Function>(api_.EntryPoint(name));
  }

  bool WaitForReply(std::chrono::milliseconds timeout) override {
    int socket = Socket();
    if (socket < 0) return false;
    return !api_.Library().WaitForReadable({socket}, timeout).empty();
  }

  std::int32_t ProcessResult() override {
    auto process = Entry<decltype(&DNSServiceProcessResult)>("DNSServiceProcessResult");
    if (!reference_ || !process) return kDnsSdMissingEntryPoint;
    return process(reference_);
  }

  int Socket() const override {
    auto socketOf = Entry<decltype(&DNSServiceRefSockFD)>("DNSServiceRefSockFD");
    if (!reference_ || !socketOf) return -1;
    return socketOf(reference_);
  }

  DNSServiceRef reference_ = nullptr;
  std::function<void(const BrowseReply&)> onBrowse;
  std::function<void(const ResolveReply&)> onResolve;
  std::function<void(const RecordReply&)> onRecord;
  std::function<void(const RegisterReply&)> onRegister;

 private:
  const LoadedDnsSdApi& api_;
};

void VO_DNSSD_API BrowseTrampoline(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                   DNSServiceErrorType error, const char* name, const char* type,
                                   const char* domain, void* context) {
  auto* operation = static_cast<LoadedOperation*>(context);
  operation->onBrowse({flags, interfaceIndex, error, Text(name), Text(type), Text(domain)});
}

void VO_DNSSD_API ResolveTrampoline(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                    DNSServiceErrorType error, const char* fullName,
                                    const char* hostTarget, uint16_t port, uint16_t txtLength,
                                    const unsigned char* txt, void* context) {
  auto* operation = static_cast<LoadedOperation*>(context);
  std::string txtBytes = txt ? std::string(reinterpret_cast<const char*>(txt), txtLength) : "";
  operation->onResolve({flags, interfaceIndex, error, Text(fullName), Text(hostTarget),
                        SwapByteOrder(port), std::move(txtBytes)});
}

void VO_DNSSD_API RecordTrampoline(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                   DNSServiceErrorType error, const char* name, uint16_t type,
                                   uint16_t recordClass, uint16_t dataLength, const void* data,
                                   uint32_t ttl, void* context) {
  auto* operation = static_cast<LoadedOperation*>(context);
  std::string bytes = data ? std::string(static_cast<const char*>(data), dataLength) : "";
  operation->onRecord(
      {flags, interfaceIndex, error, Text(name), type, recordClass, std::move(bytes), ttl});
}

void VO_DNSSD_API RegisterTrampoline(DNSServiceRef, DNSServiceFlags flags,
                                     DNSServiceErrorType error, const char* name, const char* type,
                                     const char* domain, void* context) {
  auto* operation = static_cast<LoadedOperation*>(context);
  operation->onRegister({flags, error, Text(name), Text(type), Text(domain)});
}

// Runs the start call for a new operation; null with the error when it did not start.
template <typename Start>
std::unique_ptr<DnsSdOperation> Started(std::unique_ptr<LoadedOperation> operation, Start start,
                                        std::int32_t* error) {
  std::int32_t result = start(operation.get());
  if (error) *error = result;
  if (result != kDnsSdNoError || !operation->reference_) {
    operation->reference_ = nullptr;
    return nullptr;
  }
  return operation;
}

}  // namespace

std::unique_ptr<DnsSdOperation> LoadedDnsSdApi::Browse(
    std::uint32_t flags, std::uint32_t interfaceIndex, const std::string& type,
    std::function<void(const BrowseReply&)> reply, std::int32_t* error) {
  auto operation = std::make_unique<LoadedOperation>(*this);
  operation->onBrowse = std::move(reply);
  auto browse = operation->Entry<decltype(&DNSServiceBrowse)>("DNSServiceBrowse");
  return Started(
      std::move(operation),
      [&](LoadedOperation* op) {
        if (!browse) return kDnsSdMissingEntryPoint;
        return browse(&op->reference_, flags, interfaceIndex, type.c_str(), nullptr,
                      BrowseTrampoline, op);
      },
      error);
}

std::unique_ptr<DnsSdOperation> LoadedDnsSdApi::Resolve(
    std::uint32_t flags, std::uint32_t interfaceIndex, const std::string& name,
    const std::string& type, const std::string& domain,
    std::function<void(const ResolveReply&)> reply, std::int32_t* error) {
  auto operation = std::make_unique<LoadedOperation>(*this);
  operation->onResolve = std::move(reply);
  auto resolve = operation->Entry<decltype(&DNSServiceResolve)>("DNSServiceResolve");
  return Started(
      std::move(operation),
      [&](LoadedOperation* op) {
        if (!resolve) return kDnsSdMissingEntryPoint;
        return resolve(&op->reference_, flags, interfaceIndex, name.c_str(), type.c_str(),
                       domain.c_str(), ResolveTrampoline, op);
      },
      error);
}

std::unique_ptr<DnsSdOperation> LoadedDnsSdApi::QueryRecord(
    std::uint32_t flags, std::uint32_t interfaceIndex, const std::string& name, std::uint16_t type,
    std::uint16_t recordClass, std::function<void(const RecordReply&)> reply, std::int32_t* error) {
  auto operation = std::make_unique<LoadedOperation>(*this);
  operation->onRecord = std::move(reply);
  auto query = operation->Entry<decltype(&DNSServiceQueryRecord)>("DNSServiceQueryRecord");
  return Started(
      std::move(operation),
      [&](LoadedOperation* op) {
        if (!query) return kDnsSdMissingEntryPoint;
        return query(&op->reference_, flags, interfaceIndex, name.c_str(), type, recordClass,
                     RecordTrampoline, op);
      },
      error);
}

std::unique_ptr<DnsSdOperation> LoadedDnsSdApi::Register(
    std::uint32_t flags, std::uint32_t interfaceIndex, const std::string& name,
    const std::string& type, std::uint16_t port, std::string_view txt,
    std::function<void(const RegisterReply&)> reply, std::int32_t* error) {
  if (txt.size() > UINT16_MAX) {
    if (error) *error = kDNSServiceErr_BadParam;
    return nullptr;
  }
  auto operation = std::make_unique<LoadedOperation>(*this);
  operation->onRegister = std::move(reply);
  auto registerService = operation->Entry<decltype(&DNSServiceRegister)>("DNSServiceRegister");
  return Started(
      std::move(operation),
      [&](LoadedOperation* op) {
        if (!registerService) return kDnsSdMissingEntryPoint;
        return registerService(&op->reference_, flags, interfaceIndex, name.c_str(), type.c_str(),
                               nullptr, nullptr, SwapByteOrder(port),
                               static_cast<std::uint16_t>(txt.size()), txt.data(),
                               RegisterTrampoline, op);
      },
      error);
}

std::string LoadedDnsSdApi::BuildTxtRecord(const TxtEntries& entries) {
  auto create = reinterpret_cast<decltype(&TXTRecordCreate)>(EntryPoint("TXTRecordCreate"));
  auto set = reinterpret_cast<decltype(&TXTRecordSetValue)>(EntryPoint("TXTRecordSetValue"));
  auto length = reinterpret_cast<decltype(&TXTRecordGetLength)>(EntryPoint("TXTRecordGetLength"));
  auto bytes =
      reinterpret_cast<decltype(&TXTRecordGetBytesPtr)>(EntryPoint("TXTRecordGetBytesPtr"));
  auto release =
      reinterpret_cast<decltype(&TXTRecordDeallocate)>(EntryPoint("TXTRecordDeallocate"));
  if (!create || !set || !length || !bytes) return {};
  TXTRecordRef record;
  create(&record, 0, nullptr);
  for (const auto& [key, value] : entries) {
    if (value.size() > UINT8_MAX) continue;
    set(&record, key.c_str(), static_cast<std::uint8_t>(value.size()), value.data());
  }
  std::string wire(static_cast<const char*>(bytes(&record)), length(&record));
  if (release) release(&record);
  return wire;
}

std::vector<std::size_t> LoadedDnsSdApi::WaitForReplies(
    const std::vector<DnsSdOperation*>& operations, std::chrono::milliseconds timeout) {
  std::vector<int> sockets;
  sockets.reserve(operations.size());
  for (const DnsSdOperation* operation : operations) {
    sockets.push_back(operation ? operation->Socket() : -1);
  }
  return library_->WaitForReadable(sockets, timeout);
}

bool LoadedDnsSdApi::SetAllowedInterfaces(const std::string& commaSeparatedNames) {
  auto set = reinterpret_cast<decltype(&VoDnsSdSetAllowedInterfaces)>(
      EntryPoint("VoDnsSdSetAllowedInterfaces"));
  return set && set(commaSeparatedNames.c_str()) == kDNSServiceErr_NoError;
}

std::optional<std::string> LoadedDnsSdApi::BackendName() {
  auto name = reinterpret_cast<decltype(&VoDnsSdBackendName)>(EntryPoint("VoDnsSdBackendName"));
  const char* text = name ? name() : nullptr;
  if (!text) return std::nullopt;
  return std::string(text);
}

}  // namespace vo
