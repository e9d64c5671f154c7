#pragma once
// DMAP, the player's binary tree of tagged records, turned into the line-oriented XML text that
// the phone reads. A conversion owns its state and appends to the caller's text, so conversions
// on different threads share nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vo {

// Deeper nesting than any player reply; bounds the stack of open containers on hostile input.
inline constexpr int kMaxDmapDepth = 64;

// The text that one Feed or Finish appends to; defined with the line writers.
class XmlText;

bool IsDmapContainer(std::string_view tag);
bool IsBrowseListTag(std::string_view tag);

// Converts a DMAP reply that arrives in pieces. Each Feed converts what the bytes so far complete
// and appends the XML to `text`; Finish ends the reply. The text is byte for byte what
// ConvertDmapToXml gives for the whole reply, wherever the reply was split.
//
// A declared length is believed only as far as the bytes that follow it:
// - a container that claims more than is left of its enclosing container is converted from the
//   bytes that are there, so a reply cut short still shows what arrived;
// - a value that claims more than is left of its container is left out, and with it the rest of
//   that container, since nothing can follow it; at the top level the reply has no end until
//   Finish, so such a value is held until then and dropped;
// - 1 to 7 bytes after a container's last record are too short for a record and are skipped: a
//   container always ends where its declared length says;
// - past kMaxDmapDepth a container prints as a value;
// - once a browse-list container is entered, every later record of the reply is a value.
class DmapXmlStream {
 public:
  DmapXmlStream();
  void Feed(std::string_view bytes, std::string& text);
  // The reply ended: closes the open containers and drops a partial record. The stream is then
  // ready for a new reply.
  void Finish(std::string& text);
  // Bytes held back for a record not yet complete: a record header, or a value that has not fully
  // arrived.
  std::size_t PendingBytes() const;

 private:
  struct OpenContainer {
    std::uint64_t end = 0;               // offset in the reply where its records end
    std::array<unsigned char, 4> tag{};  // for the closing line
  };

  // Converts the whole records at the start of `bytes`, which begin at offset_, appends their
  // lines to `text` and returns how many bytes it used. When a record needs more bytes than are
  // there, heldRecordBytes_ says how many it needs, as far as its bytes tell.
  std::size_t Convert(XmlText& text, const unsigned char* bytes, std::size_t size);

  std::array<OpenContainer, kMaxDmapDepth> open_;
  int depth_ = 0;                    // containers open: the depth of the next record
  std::uint64_t offset_ = 0;         // reply bytes converted or skipped
  bool inBrowseList_ = false;        // set once a browse-list container was entered
  bool skippingToEnd_ = false;       // a value claimed more than its container: the rest is dropped
  std::string held_;                 // the start of a record that is not complete yet
  std::size_t heldRecordBytes_ = 0;  // the size of that record, as far as its bytes tell
};

// A whole reply: Feed and Finish.
std::string ConvertDmapToXml(std::string_view reply);

// A text as the conversion writes it inside XML: up to its first zero byte, with &, < and >
// written as entities.
std::string EscapeXmlText(std::string_view text);

}  // namespace vo
