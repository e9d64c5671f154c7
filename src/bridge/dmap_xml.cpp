#include "bridge/dmap_xml.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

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

// Lines are written in fixed-size pieces that may run past the line's end (the next piece
// overwrites the excess), so before each line the text must have room for the widest line bar
// its value text: the deepest indentation, rounded up to a whole piece of spaces, the tag twice,
// the depth attribute, two 20-digit numbers and the markup come to less than this.
constexpr std::size_t kLineRoom = kMaxDmapDepth + 160;
// DMAP listings grow about three and a half times into XML; capacity is reserved for this much
// of each piece up front, so a typical piece never moves the text.
constexpr std::size_t kExpectedGrowth = 4;
// The text is lengthened in steps of at most this size (or what one line needs), so that the
// bytes it zero-fills are still in the first-level cache (32 KiB and up) when the converter
// writes them; a browse list converts measurably faster than with 64 KiB steps.
constexpr std::size_t kGrowStep = 16 * 1024;

constexpr std::uint32_t TagCode(std::string_view tag) {
  return std::uint32_t(std::uint8_t(tag[0])) << 24 | std::uint32_t(std::uint8_t(tag[1])) << 16 |
         std::uint32_t(std::uint8_t(tag[2])) << 8 | std::uint32_t(std::uint8_t(tag[3]));
}

// A tag set as a collision-free hash table of tag codes: one multiply, one shift and one
// comparison tell membership, where most records are values that miss every set.
struct TagSet {
  static constexpr int kSlotBits = 6;
  std::uint32_t multiplier = 0;
  std::array<std::uint32_t, 1u << kSlotBits> slots{};

  static constexpr std::size_t Slot(std::uint32_t code, std::uint32_t multiplier) {
    return (code * multiplier) >> (32 - kSlotBits);
  }
  constexpr bool Contains(std::uint32_t code) const {
    return slots[Slot(code, multiplier)] == code;
  }
};

template <std::size_t N>
constexpr TagSet MakeTagSet(const std::array<std::string_view, N>& tags) {
  for (std::uint32_t multiplier = 0x9E3779B1u;; multiplier += 2) {
    TagSet set;
    set.multiplier = multiplier;
    std::array<bool, set.slots.size()> used{};
    bool collides = false;
    for (std::string_view tag : tags) {
      const std::size_t slot = TagSet::Slot(TagCode(tag), multiplier);
      collides = collides || used[slot];
      used[slot] = true;
      set.slots[slot] = TagCode(tag);
    }
    if (collides) continue;
    // An empty slot holds a member that belongs to another slot, so nothing matches there.
    const std::uint32_t first = TagCode(tags[0]);
    for (std::size_t slot = 0; slot < set.slots.size(); ++slot) {
      if (!used[slot]) set.slots[slot] = first;
    }
    return set;
  }
}

constexpr TagSet kContainerSet = MakeTagSet(kContainerTags);
constexpr TagSet kBrowseListSet = MakeTagSet(kBrowseListTags);
constexpr TagSet kTextSet = MakeTagSet(kTextTags);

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

// A tag prints up to its first zero byte: the count of leading non-zero bytes of its code.
constexpr std::size_t PrintedTagLength(std::uint32_t tagCode) {
  constexpr std::uint32_t kLow7 = 0x7F7F7F7F;
  const std::uint32_t zeroBytes = ~(((tagCode & kLow7) + kLow7) | tagCode) & ~kLow7;
  return std::size_t(std::countl_zero(zeroBytes)) / 8;
}
static_assert(PrintedTagLength(0x6D6C6974) == 4 && PrintedTagLength(0x6D6C0074) == 2 &&
              PrintedTagLength(0x006C6974) == 0 && PrintedTagLength(0x80010000) == 2);

// The part of a value line between the tag and the length, which depends on the depth alone.
struct DepthAttribute {
  char text[32] = {};
  std::size_t size = 0;
};

constexpr std::array<DepthAttribute, kMaxDmapDepth + 1> MakeDepthAttributes() {
  std::array<DepthAttribute, kMaxDmapDepth + 1> attributes{};
  for (int depth = 0; depth <= kMaxDmapDepth; ++depth) {
    DepthAttribute& a = attributes[std::size_t(depth)];
    for (char c : std::string_view(" indent=\"")) a.text[a.size++] = c;
    if (depth >= 10) a.text[a.size++] = char('0' + depth / 10);
    a.text[a.size++] = char('0' + depth % 10);
    for (char c : std::string_view("\" expected_length=\"")) a.text[a.size++] = c;
  }
  return attributes;
}
constexpr auto kDepthAttributes = MakeDepthAttributes();
static_assert(kMaxDmapDepth < 100, "depth attributes hold two digits");

constexpr std::size_t kSpacePiece = 16;
constexpr char kSpaces[kSpacePiece + 1] = "                ";

}  // namespace

// A conversion's text grows ahead of a raw cursor that the writing functions take and return,
// so the cursor stays in a register while characters are stored. The text is cut back to what
// was written when the Feed or Finish ends, also when an allocation throws.
class XmlText {
 public:
  XmlText(std::string& text, std::size_t inputBytes) : text_(text), kept_(text.size()) {
    text_.reserve(kept_ + inputBytes * kExpectedGrowth + kLineRoom);
    limit_ = text_.data() + kept_;
  }
  ~XmlText() { text_.resize(kept_); }
  XmlText(const XmlText&) = delete;
  XmlText& operator=(const XmlText&) = delete;

  char* Start() { return text_.data() + kept_; }
  // Makes room for n characters from the cursor on; every write must fit in the room made for it.
  char* Room(char* cursor, std::size_t n) {
    return std::size_t(limit_ - cursor) < n ? Grow(cursor, n) : cursor;
  }
  void Finish(char* cursor) { kept_ = std::size_t(cursor - text_.data()); }

  // Hot loops keep the limit in a local and take it again after each Grow: read through the
  // text, it would be reloaded after every character stored, since a char store may alias it.
  char* Limit() const { return limit_; }
  [[gnu::noinline]] char* Grow(char* cursor, std::size_t n) {
    Finish(cursor);
    // Small replies stay within the capacity reserved for them.
    const std::size_t spare = text_.capacity() - kept_;
    const std::size_t wanted = kept_ + std::max(n, std::min(kGrowStep, spare));
    if (wanted > text_.capacity()) text_.reserve(std::max(wanted, text_.capacity() * 2));
    text_.resize(wanted);
    limit_ = text_.data() + text_.size();
    return text_.data() + kept_;
  }

 private:
  std::string& text_;
  std::size_t kept_;  // characters written when last known
  char* limit_;
};

namespace {

template <std::size_t N>
char* PutLiteral(char* cursor, const char (&literal)[N]) {
  std::memcpy(cursor, literal, N - 1);
  return cursor + N - 1;
}

// Writes a fixed-size piece and keeps only its first `keep` characters.
template <std::size_t N>
char* PutPiece(char* cursor, const void* piece, std::size_t keep) {
  std::memcpy(cursor, piece, N);
  return cursor + keep;
}

char* PutTag(char* cursor, const unsigned char* tag, std::size_t printed) {
  return PutPiece<kTagBytes>(cursor, tag, printed);
}

char* PutSpaces(char* cursor, int n) {
  for (int done = 0; done < n; done += int(kSpacePiece)) {
    std::memcpy(cursor + done, kSpaces, kSpacePiece);
  }
  return cursor + n;
}

// 2^64 - 1 has 20 digits.
constexpr std::size_t kMaxDigits = 20;

constexpr std::array<char, 200> MakeDigitPairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[std::size_t(2 * i)] = char('0' + i / 10);
    pairs[std::size_t(2 * i + 1)] = char('0' + i % 10);
  }
  return pairs;
}
constexpr auto kDigitPairs = MakeDigitPairs();

template <typename Integer>
[[gnu::noinline]] char* PutLongDecimal(char* cursor, Integer value) {
  return std::to_chars(cursor, cursor + kMaxDigits, value).ptr;
}

// Most lengths and many values have one or two digits.
template <typename Integer>
[[gnu::always_inline]] inline char* PutDecimal(char* cursor, Integer value) {
  if (value < 10) {
    *cursor = char('0' + value);
    return cursor + 1;
  }
  if (value < 100) {
    std::memcpy(cursor, &kDigitPairs[std::size_t(2 * value)], 2);
    return cursor + 2;
  }
  return PutLongDecimal(cursor, value);
}

// A value's length closes its attribute.
[[gnu::always_inline]] inline char* PutLengthEnd(char* cursor, std::uint32_t length) {
  return PutLiteral(PutDecimal(cursor, length), "\">");
}

char* PutContainerLine(XmlText& text, char* cursor, const unsigned char* tag, int depth,
                       bool closing) {
  cursor = PutSpaces(text.Room(cursor, kLineRoom), depth);
  cursor = closing ? PutLiteral(cursor, "</") : PutLiteral(cursor, "<");
  cursor = PutTag(cursor, tag, PrintedTagLength(LoadBigEndian32(tag)));
  return PutLiteral(cursor, ">\n");
}

// Eight text bytes at a time: a word with no zero byte and none of & < > is copied whole.
constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
constexpr std::uint64_t kLowBits = kEachByte * 0x7F;

// The high bit of each byte is set where the byte is none of zero, '&', '<' and '>' (the other
// bits mean nothing). Adding 0x7F to a byte's low seven bits carries into its high bit exactly
// when they are not all zero, and never into the next byte, so the three comparisons share one
// masking; a byte whose own high bit is set is never one of them.
constexpr std::uint64_t PlainBytes(std::uint64_t word) {
  const std::uint64_t low = word & kLowBits;
  // '<' and '>' differ in one bit only, so one comparison finds both.
  return (((low + kLowBits) & ((low ^ (kEachByte * '&')) + kLowBits) &
           (((low | (kEachByte * 2)) ^ (kEachByte * '>')) + kLowBits)) |
          word);
}

// The high bits all set, tested with the low bits all set too: one constant fewer in the loop.
constexpr bool IsPlainWord(std::uint64_t word) {
  return (PlainBytes(word) | kLowBits) == ~std::uint64_t(0);
}

#if defined(__GNUC__)
// Names mostly fit in two words. Compared byte by byte as one 16-byte vector, they take about a
// third of the instructions of two word tests; GCC and Clang lower the vector to what the target
// has (words where it has no vectors), other compilers take the word test below.
inline bool ArePlainWords(std::uint64_t first, std::uint64_t second) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Words = std::uint64_t __attribute__((vector_size(16)));
  const Bytes bytes = Bytes(Words{first, second});
  const Bytes special = (bytes == 0) | (bytes == '&') | ((bytes | 2) == '>');
  const Words either = Words(special);
  return (either[0] | either[1]) == 0;
}
#else
constexpr bool ArePlainWords(std::uint64_t first, std::uint64_t second) {
  return ((PlainBytes(first) & PlainBytes(second)) | kLowBits) == ~std::uint64_t(0);
}
#endif

// Every byte value in every position, beside plain and high-bit neighbours that must not sway it.
constexpr bool PlainBytesAgreesWithEachByte() {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const bool plain = byte != 0 && byte != '&' && byte != '<' && byte != '>';
    for (unsigned shift = 0; shift < 64; shift += 8) {
      for (std::uint64_t filler : {kEachByte * 'a', kEachByte * 0xFF, kEachByte * 0x7F}) {
        const std::uint64_t word = (filler & ~(std::uint64_t(0xFF) << shift)) | std::uint64_t(byte)
                                                                                    << shift;
        if (IsPlainWord(word) != plain) return false;
      }
    }
  }
  return true;
}
static_assert(PlainBytesAgreesWithEachByte());

// The text from p on, byte by byte, after a word that needs entities or ends the text.
[[gnu::noinline]] char* PutTextBytes(XmlText& text, char* cursor, const unsigned char* p,
                                     const unsigned char* end) {
  constexpr std::size_t kLongestEntity = sizeof("&amp;") - 1;
  cursor = text.Room(cursor, std::size_t(end - p) * kLongestEntity + kLineRoom);
  for (; p != end; ++p) {
    switch (*p) {
      case 0:
        return cursor;
      case '&':
        cursor = PutLiteral(cursor, "&amp;");
        break;
      case '<':
        cursor = PutLiteral(cursor, "&lt;");
        break;
      case '>':
        cursor = PutLiteral(cursor, "&gt;");
        break;
      default:
        *cursor++ = char(*p);
    }
  }
  return cursor;
}

// The value's bytes copied whole, eight at a time, when none is a zero byte or one of & < >;
// null when one is. The caller has made room for the value's bytes and the rest of the line; the
// value follows its record header.
[[gnu::always_inline]] inline char* PutPlainText(char* cursor, const unsigned char* value,
                                                 std::size_t length) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  const unsigned char* p = value;
  const unsigned char* const end = value + length;
  if (length >= kWord && length <= 2 * kWord) {
    // Most names fit in two words, the first and the last, which overlap below 16 bytes.
    std::uint64_t first, last;
    std::memcpy(&first, value, kWord);
    std::memcpy(&last, end - kWord, kWord);
    if (!ArePlainWords(first, last)) return nullptr;
    std::memcpy(cursor, &first, kWord);
    std::memcpy(cursor + length - kWord, &last, kWord);
    return cursor + length;
  }
  for (; std::size_t(end - p) >= kWord; p += kWord) {
    std::uint64_t word;
    std::memcpy(&word, p, kWord);
    if (!IsPlainWord(word)) return nullptr;
    cursor = PutPiece<kWord>(cursor, &word, kWord);
  }
  const std::size_t tail = std::size_t(end - p);
  if (tail == 0) return cursor;
  if constexpr (std::endian::native == std::endian::little) {
    // The last word of the record ends with the tail; it starts inside the record header at
    // worst, so the load stays within the record. The bytes before the tail are shifted out and
    // plain filler takes their place.
    std::uint64_t word;
    std::memcpy(&word, end - kWord, kWord);
    word = word >> (8 * (kWord - tail)) | (kEachByte * 'a') << (8 * tail);
    if (IsPlainWord(word)) return PutPiece<kWord>(cursor, &word, tail);
    return nullptr;
  }
  for (; p != end; ++p) {
    if (!IsPlainWord(*p * kEachByte)) return nullptr;
    *cursor++ = char(*p);
  }
  return cursor;
}

// The value's bytes up to its first zero byte, with &, > and < written as entities, for which
// the text may grow.
[[gnu::always_inline]] inline char* PutText(XmlText& text, char* cursor, const unsigned char* value,
                                            std::size_t length) {
  if (char* const written = PutPlainText(cursor, value, length)) return written;
  return PutTextBytes(text, cursor, value, value + length);
}

// The fixed parts of a value line for one tag at one depth: its start up to the length
// ("  <mlit indent=\"2\" expected_length=\"") and its end ("</mlit>\n"). Lists repeat one tag
// many times, so the conversion keeps the parts of the tag and depth it saw last and writes each
// part with one fixed-size copy.
struct ValueLineParts {
  static constexpr std::size_t kShortStart = 48;
  // The deepest indentation rounded up to a piece of spaces, "<", the tag and the attributes.
  static constexpr std::size_t kLongStart = kMaxDmapDepth + kSpacePiece + 1 + kTagBytes + 32;
  static_assert(kLongStart <= kLineRoom, "a line start is written within one line's room");

  std::uint32_t tagCode = 0;
  int lineDepth = -1;  // none prepared yet
  bool text = false;   // a text tag: printed as text whatever its length
  std::size_t startSize = 0;
  std::size_t endSize = 0;
  char start[kLongStart];  // written before it is read, like the end below
  char end[8];

  void Prepare(const unsigned char* tag, std::uint32_t code, int depth) {
    const std::size_t printed = PrintedTagLength(code);
    const DepthAttribute& attribute = kDepthAttributes[std::size_t(depth)];
    char* cursor = PutSpaces(start, depth);
    cursor = PutLiteral(cursor, "<");
    cursor = PutTag(cursor, tag, printed);
    cursor = PutPiece<sizeof(attribute.text)>(cursor, attribute.text, attribute.size);
    startSize = std::size_t(cursor - start);
    cursor = PutLiteral(end, "</");
    cursor = PutTag(cursor, tag, printed);
    endSize = std::size_t(PutLiteral(cursor, ">\n") - end);
    tagCode = code;
    text = kTextSet.Contains(code);
    lineDepth = depth;
  }
  void Take(const unsigned char* tag, std::uint32_t code, int depth) {
    if (tagCode != code || lineDepth != depth) Prepare(tag, code, depth);
  }

  char* PutStart(char* cursor) const {
    if (startSize <= kShortStart) return PutPiece<kShortStart>(cursor, start, startSize);
    return PutPiece<kLongStart>(cursor, start, startSize);
  }
  char* PutEnd(char* cursor) const { return PutPiece<sizeof(end)>(cursor, end, endSize); }
};

[[gnu::always_inline]] inline char* PutValueLine(XmlText& text, char* cursor, ValueLineParts& parts,
                                                 const unsigned char* tag, std::uint32_t tagCode,
                                                 std::uint32_t length, int depth) {
  const unsigned char* value = tag + kRecordHeaderBytes;
  parts.Take(tag, tagCode, depth);
  cursor = parts.PutStart(text.Room(cursor, length + kLineRoom));
  cursor = PutLengthEnd(cursor, length);
  if (parts.text) {
    cursor = PutText(text, cursor, value, length);
  } else if (length == 1) {
    cursor = PutDecimal(cursor, unsigned(value[0]));
  } else if (length == 4) {
    cursor = PutDecimal(cursor, LoadBigEndian32(value));
  } else if (length == 8) {
    cursor = PutDecimal(cursor, LoadBigEndian64(value));
  } else {
    cursor = PutText(text, cursor, value, length);
  }
  return parts.PutEnd(cursor);
}

// Writes the text record at `record` and those after it that carry the same text tag, up to the
// first record that differs or does not fit before `end`; returns where that record starts.
// Browse lists send thousands of names so: the line's fixed parts and the text's limit live in
// locals here, since read through memory they would be reloaded after every character stored (a
// char store may alias anything). The record at `record` has been checked to fit and to carry the
// parts' tag.
[[gnu::noinline]] const unsigned char* PutTextRun(XmlText& text, char*& cursorOut,
                                                  const ValueLineParts& parts,
                                                  const unsigned char* record,
                                                  const unsigned char* const end) {
  const std::uint32_t tagCode = parts.tagCode;
  const std::size_t startSize = parts.startSize;
  const std::size_t endSize = parts.endSize;
  char start[ValueLineParts::kShortStart];
  std::memcpy(start, parts.start, sizeof(start));
  char lineEnd[sizeof(parts.end)];
  std::memcpy(lineEnd, parts.end, sizeof(lineEnd));
  char* cursor = cursorOut;
  char* limit = text.Limit();
  for (;;) {
    const std::uint32_t length = LoadBigEndian32(record + kTagBytes);
    const unsigned char* value = record + kRecordHeaderBytes;
    if (std::size_t(limit - cursor) < length + kLineRoom) {
      cursor = text.Grow(cursor, length + kLineRoom);
    }
    cursor = PutPiece<sizeof(start)>(cursor, start, startSize);
    cursor = PutLengthEnd(cursor, length);
    cursor = PutText(text, cursor, value, length);
    cursor = PutPiece<sizeof(lineEnd)>(cursor, lineEnd, endSize);
    // Growing, here or for a text's entities, moves the text.
    limit = text.Limit();
    record = value + length;
    if (std::size_t(end - record) < kRecordHeaderBytes || LoadBigEndian32(record) != tagCode ||
        LoadBigEndian32(record + kTagBytes) > std::size_t(end - record) - kRecordHeaderBytes) {
      break;
    }
  }
  cursorOut = cursor;
  return record;
}

// The top level has no end of its own: the reply ends with Finish.
constexpr std::uint64_t kNoEnd = std::numeric_limits<std::uint64_t>::max();

// A held record larger than this has its buffer released once it is converted, so that one long
// value does not pin its memory for the rest of the reply.
constexpr std::size_t kKeptHeldCapacity = 64 * 1024;

}  // namespace

bool IsDmapContainer(std::string_view tag) {
  return ContainsTag(kContainerTags, tag);
}

bool IsBrowseListTag(std::string_view tag) {
  return ContainsTag(kBrowseListTags, tag);
}

DmapXmlStream::DmapXmlStream() = default;

std::size_t DmapXmlStream::Convert(XmlText& text, const unsigned char* const bytes,
                                   const std::size_t size) {
  // The state lives in locals while lines are written: read through `this`, it would be reloaded
  // after every character stored.
  int depth = depth_;
  bool inBrowseList = inBrowseList_;
  bool skippingToEnd = skippingToEnd_;
  std::uint64_t containerEnd = depth > 0 ? open_[depth - 1].end : kNoEnd;
  const std::uint64_t start = offset_;
  char* cursor = text.Start();
  ValueLineParts parts;
  const unsigned char* p = bytes;
  const unsigned char* const bytesEnd = bytes + size;
  for (;;) {
    const std::uint64_t here = start + std::size_t(p - bytes);
    // What is left of the innermost container, and what of it has arrived.
    const std::uint64_t left = containerEnd - here;
    const std::size_t arrived = std::size_t(bytesEnd - p);
    if (left == 0) {
      --depth;
      cursor = PutContainerLine(text, cursor, open_[depth].tag.data(), depth, true);
      containerEnd = depth > 0 ? open_[depth - 1].end : kNoEnd;
      skippingToEnd = false;
      continue;
    }
    if (skippingToEnd || left < kRecordHeaderBytes) {
      if (arrived == 0) break;
      p += std::min<std::uint64_t>(left, arrived);
      continue;
    }
    if (arrived < kRecordHeaderBytes) {
      heldRecordBytes_ = kRecordHeaderBytes;
      break;
    }
    const unsigned char* tag = p;
    const std::uint32_t tagCode = LoadBigEndian32(tag);
    const std::uint32_t length = LoadBigEndian32(tag + kTagBytes);

    // Past the depth bound a container prints as a value, so hostile nesting cannot grow the
    // stack of open containers.
    if (!inBrowseList && depth < kMaxDmapDepth && kContainerSet.Contains(tagCode)) {
      inBrowseList = kBrowseListSet.Contains(tagCode);
      cursor = PutContainerLine(text, cursor, tag, depth, false);
      containerEnd =
          here + kRecordHeaderBytes + std::min<std::uint64_t>(length, left - kRecordHeaderBytes);
      OpenContainer& opened = open_[depth++];
      opened.end = containerEnd;
      std::memcpy(opened.tag.data(), tag, kTagBytes);
      p += kRecordHeaderBytes;
      continue;
    }
    if (length > left - kRecordHeaderBytes) {
      skippingToEnd = true;
      continue;
    }
    if (length > arrived - kRecordHeaderBytes) {
      heldRecordBytes_ = kRecordHeaderBytes + length;
      break;
    }
    // Inside a browse list every record is a value, and a list holds thousands of names.
    if (inBrowseList) {
      parts.Take(tag, tagCode, depth);
      if (parts.text && parts.startSize <= ValueLineParts::kShortStart) {
        p = PutTextRun(text, cursor, parts, tag, p + std::min<std::uint64_t>(left, arrived));
        continue;
      }
    }
    cursor = PutValueLine(text, cursor, parts, tag, tagCode, length, depth);
    p += kRecordHeaderBytes + length;
  }
  text.Finish(cursor);
  depth_ = depth;
  inBrowseList_ = inBrowseList;
  skippingToEnd_ = skippingToEnd;
  const std::size_t used = std::size_t(p - bytes);
  offset_ += used;
  return used;
}

void DmapXmlStream::Feed(std::string_view piece, std::string& xml) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t size = piece.size();
  XmlText text(xml, size);
  // The held record is completed from the front of the piece; its header may tell that it needs
  // more bytes still.
  while (!held_.empty() && size > 0) {
    const std::size_t taken = std::min(heldRecordBytes_ - held_.size(), size);
    held_.append(reinterpret_cast<const char*>(bytes), taken);
    bytes += taken;
    size -= taken;
    if (held_.size() < heldRecordBytes_) break;
    held_.erase(0,
                Convert(text, reinterpret_cast<const unsigned char*>(held_.data()), held_.size()));
  }
  if (!held_.empty()) return;
  if (held_.capacity() > kKeptHeldCapacity) std::string().swap(held_);
  const std::size_t used = Convert(text, bytes, size);
  held_.assign(reinterpret_cast<const char*>(bytes) + used, size - used);
}

void DmapXmlStream::Finish(std::string& xml) {
  {
    XmlText text(xml, 0);
    char* cursor = text.Start();
    while (depth_ > 0) {
      --depth_;
      cursor = PutContainerLine(text, cursor, open_[depth_].tag.data(), depth_, true);
    }
    text.Finish(cursor);
  }
  *this = DmapXmlStream();
}

std::size_t DmapXmlStream::PendingBytes() const {
  return held_.size();
}

std::string ConvertDmapToXml(std::string_view reply) {
  DmapXmlStream stream;
  std::string text;
  stream.Feed(reply, text);
  stream.Finish(text);
  return text;
}

std::string EscapeXmlText(std::string_view text) {
  std::string escaped;
  XmlText out(escaped, text.size());
  char* cursor = PutTextBytes(out, out.Start(), reinterpret_cast<const unsigned char*>(text.data()),
                              reinterpret_cast<const unsigned char*>(text.data() + text.size()));
  out.Finish(cursor);
  return escaped;
}

}  // namespace vo
