#include "bridge/dmap_xml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace vo {
namespace {

// The converter knows no DMAP dictionary: these sets and the value length decide every shape.
constexpr std::array<std::string_view, 18> kContainerTags = {
    "abal", "abgn", "abcp", "cmst", "mlog", "agal", "mlcl", "mshl", "mlit",
    "abro", "abar", "apso", "caci", "avdb", "cmgt", "aply", "adbs", "cmpa"};
// Inside these lists every record is a value: the player sends names as `mlit` text there.
constexpr std::array<std::string_view, 4> kBrowseListTags = {"abal", "abar", "abcp", "abgn"};
// Always text, whatever their length.
constexpr std::array<std::string_view, 2> kTextTags = {"minm", "mlit"};

// A record: four tag bytes, a big-endian 32-bit value length, the value.
constexpr std::size_t kTagBytes = 4;
constexpr std::size_t kRecordHeaderBytes = 8;

// Room for everything of a value line but its value text: indentation aside, the tag twice, the
// depth and the length in decimal and the fixed markup come to well under this.
constexpr std::size_t kValueLineMarkup = 64;
// Room for the value text of an integer: 2^64 - 1 has 20 digits.
constexpr std::size_t kIntegerDigits = 20;
// DMAP listings grow about three and a half times into XML; capacity is reserved for this much
// up front, so a typical reply never moves its text.
constexpr std::size_t kExpectedGrowth = 4;
// The text is lengthened in steps of this size (or what one line needs), so that the bytes it
// zero-fills are still in the cache when the converter writes them.
constexpr std::size_t kGrowStep = 64 * 1024;

constexpr std::uint32_t TagCode(std::string_view tag) {
  return std::uint32_t(std::uint8_t(tag[0])) << 24 | std::uint32_t(std::uint8_t(tag[1])) << 16 |
         std::uint32_t(std::uint8_t(tag[2])) << 8 | std::uint32_t(std::uint8_t(tag[3]));
}

template <std::size_t N>
constexpr std::array<std::uint32_t, N> TagCodes(const std::array<std::string_view, N>& tags) {
  std::array<std::uint32_t, N> codes{};
  for (std::size_t i = 0; i < N; ++i) codes[i] = TagCode(tags[i]);
  return codes;
}

constexpr auto kContainerCodes = TagCodes(kContainerTags);
constexpr auto kBrowseListCodes = TagCodes(kBrowseListTags);
constexpr auto kTextCodes = TagCodes(kTextTags);

template <std::size_t N>
constexpr bool Contains(const std::array<std::uint32_t, N>& codes, std::uint32_t code) {
  for (std::uint32_t member : codes) {
    if (member == code) return true;
  }
  return false;
}

template <std::size_t N>
bool ContainsTag(const std::array<std::string_view, N>& tags, std::string_view tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

std::uint32_t LoadBigEndian32(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
         std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
}

std::uint64_t LoadBigEndian64(const unsigned char* bytes) {
  return std::uint64_t(LoadBigEndian32(bytes)) << 32 | LoadBigEndian32(bytes + 4);
}

// How the text of a value treats each byte: copied, the end of the text, or an entity.
enum class TextByte : std::uint8_t { kPlain, kEnd, kAmpersand, kLess, kGreater };

constexpr std::array<TextByte, 256> MakeTextBytes() {
  std::array<TextByte, 256> kinds{};
  kinds[0] = TextByte::kEnd;
  kinds['&'] = TextByte::kAmpersand;
  kinds['<'] = TextByte::kLess;
  kinds['>'] = TextByte::kGreater;
  return kinds;
}
constexpr auto kTextBytes = MakeTextBytes();

// Appends to the conversion's text through a raw cursor: the text is lengthened ahead of the
// cursor and cut back to what was written when the writer ends, also when an allocation throws.
class XmlWriter {
 public:
  XmlWriter(std::string& text, std::size_t inputBytes) : text_(text) {
    text_.reserve(text_.size() + inputBytes * kExpectedGrowth + kValueLineMarkup);
    cursor_ = limit_ = text_.data() + text_.size();
  }
  ~XmlWriter() { text_.resize(Written()); }
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  // Makes room for n more characters; every Put below must fit in the room made for it.
  void Reserve(std::size_t n) {
    if (std::size_t(limit_ - cursor_) < n) Grow(n);
  }

  void Put(char c) { *cursor_++ = c; }
  void Put(std::string_view s) {
    std::memcpy(cursor_, s.data(), s.size());
    cursor_ += s.size();
  }
  void PutBytes(const unsigned char* bytes, std::size_t n) {
    std::memcpy(cursor_, bytes, n);
    cursor_ += n;
  }
  void PutSpaces(int n) {
    std::memset(cursor_, ' ', std::size_t(n));
    cursor_ += n;
  }
  template <typename Integer>
  void PutDecimal(Integer value) {
    cursor_ = std::to_chars(cursor_, cursor_ + kIntegerDigits, value).ptr;
  }

 private:
  std::size_t Written() const { return std::size_t(cursor_ - text_.data()); }

  void Grow(std::size_t n) {
    const std::size_t written = Written();
    const std::size_t wanted = written + std::max(n, kGrowStep);
    if (wanted > text_.capacity()) text_.reserve(std::max(wanted, text_.capacity() * 2));
    text_.resize(wanted);
    cursor_ = text_.data() + written;
    limit_ = text_.data() + text_.size();
  }

  std::string& text_;
  char* cursor_;
  char* limit_;
};

// A tag prints up to its first zero byte.
std::size_t PrintedTagLength(const unsigned char* tag) {
  const void* zero = std::memchr(tag, 0, kTagBytes);
  return zero ? std::size_t(static_cast<const unsigned char*>(zero) - tag) : kTagBytes;
}

void PutContainerLine(XmlWriter& out, const unsigned char* tag, int depth, bool closing) {
  out.Reserve(std::size_t(depth) + kValueLineMarkup);
  out.PutSpaces(depth);
  out.Put(closing ? "</" : "<");
  out.PutBytes(tag, PrintedTagLength(tag));
  out.Put(">\n");
}

// The value's bytes up to its first zero byte, with &, > and < written as entities.
void PutText(XmlWriter& out, const unsigned char* value, std::size_t length) {
  const unsigned char* end = value + length;
  out.Reserve(length + kValueLineMarkup);
  for (const unsigned char* p = value; p != end; ++p) {
    switch (kTextBytes[*p]) {
      case TextByte::kPlain:
        out.Put(char(*p));
        continue;
      case TextByte::kEnd:
        return;
      case TextByte::kAmpersand:
        out.Reserve(std::size_t(end - p) + sizeof("&amp;") + kValueLineMarkup);
        out.Put("&amp;");
        continue;
      case TextByte::kLess:
        out.Reserve(std::size_t(end - p) + sizeof("&lt;") + kValueLineMarkup);
        out.Put("&lt;");
        continue;
      case TextByte::kGreater:
        out.Reserve(std::size_t(end - p) + sizeof("&gt;") + kValueLineMarkup);
        out.Put("&gt;");
        continue;
    }
  }
}

void PutValueLine(XmlWriter& out, const unsigned char* tag, std::uint32_t tagCode,
                  const unsigned char* value, std::uint32_t length, int depth) {
  const std::size_t tagLength = PrintedTagLength(tag);
  out.Reserve(std::size_t(depth) + kValueLineMarkup + kIntegerDigits);
  out.PutSpaces(depth);
  out.Put('<');
  out.PutBytes(tag, tagLength);
  out.Put(" indent=\"");
  out.PutDecimal(depth);
  out.Put("\" expected_length=\"");
  out.PutDecimal(length);
  out.Put("\">");
  if (Contains(kTextCodes, tagCode)) {
    PutText(out, value, length);
  } else if (length == 1) {
    out.PutDecimal(unsigned(value[0]));
  } else if (length == 4) {
    out.PutDecimal(LoadBigEndian32(value));
  } else if (length == 8) {
    out.PutDecimal(LoadBigEndian64(value));
  } else {
    PutText(out, value, length);
  }
  out.Put("</");
  out.PutBytes(tag, tagLength);
  out.Put(">\n");
}

// Converts the records of one container's value (or of the whole reply) and returns the bytes
// that its whole records took. A declared length is believed only as far as the bytes given:
// - a container that claims more than is left of its enclosing value is converted from the bytes
//   that are there, so a reply cut short still shows what arrived;
// - a value that claims more than is left is left out, and with it the rest of the enclosing
//   value, since nothing can follow it;
// - 1 to 7 bytes after the last record are too short for a record and are skipped: a container
//   always ends where its declared length says.
std::size_t ConvertRecords(XmlWriter& out, bool& inBrowseList, const unsigned char* data,
                           std::size_t size, int depth) {
  std::size_t position = 0;
  while (size - position >= kRecordHeaderBytes) {
    const unsigned char* tag = data + position;
    const std::uint32_t tagCode = LoadBigEndian32(tag);
    const std::uint32_t length = LoadBigEndian32(tag + kTagBytes);
    const unsigned char* value = tag + kRecordHeaderBytes;
    const std::size_t available = size - position - kRecordHeaderBytes;

    // Past the depth bound a container prints as a value, so hostile nesting cannot exhaust the
    // stack.
    const bool container =
        !inBrowseList && depth < kMaxDmapDepth && Contains(kContainerCodes, tagCode);
    if (container) {
      if (Contains(kBrowseListCodes, tagCode)) inBrowseList = true;
      const std::size_t inner = std::min<std::size_t>(length, available);
      PutContainerLine(out, tag, depth, false);
      ConvertRecords(out, inBrowseList, value, inner, depth + 1);
      PutContainerLine(out, tag, depth, true);
      position += kRecordHeaderBytes + inner;
    } else {
      if (length > available) break;
      PutValueLine(out, tag, tagCode, value, length, depth);
      position += kRecordHeaderBytes + length;
    }
  }
  return position;
}

}  // namespace

bool IsDmapContainer(std::string_view tag) {
  return ContainsTag(kContainerTags, tag);
}

bool IsBrowseListTag(std::string_view tag) {
  return ContainsTag(kBrowseListTags, tag);
}

std::size_t DmapToXml(DmapConversion& conversion, std::string_view bytes, int depth) {
  if (bytes.size() < kRecordHeaderBytes) return 0;
  XmlWriter out(conversion.text, bytes.size());
  return ConvertRecords(out, conversion.inBrowseList,
                        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                        std::clamp(depth, 0, kMaxDmapDepth));
}

std::string ConvertDmapToXml(std::string_view reply) {
  DmapConversion conversion;
  DmapToXml(conversion, reply, 0);
  return std::move(conversion.text);
}

}  // namespace vo
