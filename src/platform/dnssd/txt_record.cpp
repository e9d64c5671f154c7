// The TXT record builder: entries of one length byte followed by "key=value" (or the key alone),
// back to back with no terminator, the form a TXT record has on the wire.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/dnssd/dns_sd_interface.h"

namespace {

// One entry's length travels in one byte.
constexpr std::size_t kMaxEntryLength = 255;
// The record's length travels in 16 bits (TXTRecordGetLength, the txtLen of a registration).
constexpr std::size_t kMaxRecordLength = 65535;
// First size of the library's own storage: enough for a typical record without growing.
constexpr std::size_t kInitialCapacity = 256;

// What the 16 opaque bytes of a TXTRecordRef hold.
struct TxtStorage {
  std::uint8_t* bytes;
  std::uint16_t length;
  std::uint16_t capacity;
  bool owned;  // the bytes were allocated here and are freed by TXTRecordDeallocate
};
static_assert(sizeof(TxtStorage) <= sizeof(TXTRecordRef));

TxtStorage Load(const TXTRecordRef* record) {
  TxtStorage storage;
  std::memcpy(&storage, record->PrivateData, sizeof storage);
  return storage;
}

void Store(TXTRecordRef* record, const TxtStorage& storage) {
  std::memcpy(record->PrivateData, &storage, sizeof storage);
}

// Keys are printable ASCII without "="; matching ignores ASCII case, as lookups of keys do.
bool IsValidKey(const char* key, std::size_t length) {
  if (length == 0) return false;
  for (std::size_t i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(key[i]);
    if (c < 0x20 || c > 0x7E || c == '=') return false;
  }
  return true;
}

char LowerAscii(std::uint8_t c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

bool EntryHasKey(const std::uint8_t* entry, std::size_t entryLength, const char* key,
                 std::size_t keyLength) {
  if (entryLength < keyLength) return false;
  if (entryLength > keyLength && entry[keyLength] != '=') return false;
  for (std::size_t i = 0; i < keyLength; ++i) {
    if (LowerAscii(entry[i]) != LowerAscii(static_cast<std::uint8_t>(key[i]))) return false;
  }
  return true;
}

struct EntrySpan {
  std::size_t offset = 0;  // of the length byte
  std::size_t size = 0;    // with the length byte; 0 when the key is absent
};

// A record handed in from outside may end inside an entry; such a tail is never read past.
EntrySpan FindEntry(const TxtStorage& storage, const char* key, std::size_t keyLength) {
  std::size_t offset = 0;
  while (offset < storage.length) {
    std::size_t entryLength = storage.bytes[offset];
    if (offset + 1 + entryLength > storage.length) break;
    if (EntryHasKey(storage.bytes + offset + 1, entryLength, key, keyLength)) {
      return {offset, 1 + entryLength};
    }
    offset += 1 + entryLength;
  }
  return {};
}

bool EnsureCapacity(TxtStorage& storage, std::size_t needed) {
  if (needed <= storage.capacity) return true;
  std::size_t capacity = storage.capacity < kInitialCapacity ? kInitialCapacity : storage.capacity;
  while (capacity < needed) capacity *= 2;
  if (capacity > kMaxRecordLength) capacity = kMaxRecordLength;
  auto* bytes = static_cast<std::uint8_t*>(std::malloc(capacity));
  if (bytes == nullptr) return false;
  if (storage.length > 0) std::memcpy(bytes, storage.bytes, storage.length);
  if (storage.owned) std::free(storage.bytes);
  storage.bytes = bytes;
  storage.capacity = static_cast<std::uint16_t>(capacity);
  storage.owned = true;
  return true;
}

}  // namespace

extern "C" {

void VO_DNSSD_API TXTRecordCreate(TXTRecordRef* txtRecord, uint16_t bufferLen, void* buffer) {
  if (txtRecord == nullptr) return;
  TxtStorage storage{static_cast<std::uint8_t*>(buffer), 0,
                     static_cast<std::uint16_t>(buffer != nullptr ? bufferLen : 0), false};
  Store(txtRecord, storage);
}

void VO_DNSSD_API TXTRecordDeallocate(TXTRecordRef* txtRecord) {
  if (txtRecord == nullptr) return;
  TxtStorage storage = Load(txtRecord);
  if (storage.owned) std::free(storage.bytes);
  Store(txtRecord, TxtStorage{nullptr, 0, 0, false});
}

DNSServiceErrorType VO_DNSSD_API TXTRecordSetValue(TXTRecordRef* txtRecord, const char* key,
                                                   uint8_t valueSize, const void* value) {
  if (txtRecord == nullptr || key == nullptr) return kDNSServiceErr_BadParam;
  std::size_t keyLength = std::strlen(key);
  if (!IsValidKey(key, keyLength)) return kDNSServiceErr_Invalid;
  std::size_t entryLength = keyLength + (value != nullptr ? 1 + std::size_t{valueSize} : 0);
  if (entryLength > kMaxEntryLength) return kDNSServiceErr_Invalid;

  TxtStorage storage = Load(txtRecord);
  EntrySpan old = FindEntry(storage, key, keyLength);
  std::size_t newLength = storage.length - old.size + 1 + entryLength;
  if (newLength > kMaxRecordLength) return kDNSServiceErr_NoMemory;
  if (!EnsureCapacity(storage, newLength)) return kDNSServiceErr_NoMemory;

  // A replaced entry keeps its place: the order of first insertion is the record's order.
  std::size_t at = old.size > 0 ? old.offset : storage.length;
  std::size_t tail = storage.length - at - old.size;
  std::memmove(storage.bytes + at + 1 + entryLength, storage.bytes + at + old.size, tail);
  std::uint8_t* entry = storage.bytes + at;
  entry[0] = static_cast<std::uint8_t>(entryLength);
  std::memcpy(entry + 1, key, keyLength);
  if (value != nullptr) {
    entry[1 + keyLength] = '=';
    if (valueSize > 0) std::memcpy(entry + 2 + keyLength, value, valueSize);
  }
  storage.length = static_cast<std::uint16_t>(newLength);
  Store(txtRecord, storage);
  return kDNSServiceErr_NoError;
}

uint16_t VO_DNSSD_API TXTRecordGetLength(const TXTRecordRef* txtRecord) {
  return txtRecord != nullptr ? Load(txtRecord).length : 0;
}

const void* VO_DNSSD_API TXTRecordGetBytesPtr(const TXTRecordRef* txtRecord) {
  // An empty record still gives a pointer that may be passed on with its length of 0.
  static const std::uint8_t kEmpty = 0;
  if (txtRecord == nullptr) return &kEmpty;
  TxtStorage storage = Load(txtRecord);
  return storage.bytes != nullptr ? storage.bytes : &kEmpty;
}

}  // extern "C"
