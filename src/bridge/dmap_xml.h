#pragma once
// DMAP, the player's binary tree of tagged records, turned into the line-oriented XML text that
// the phone reads. Each conversion owns its text and its browse-list flag, so conversions on
// different threads share nothing.
#include <cstddef>
#include <string>
#include <string_view>

namespace vo {

// Deeper nesting than any player reply; bounds the recursion on hostile input.
inline constexpr int kMaxDmapDepth = 64;

struct DmapConversion {
  std::string text;           // the XML, appended to
  bool inBrowseList = false;  // set once a browse-list container was entered
};

bool IsDmapContainer(std::string_view tag);
bool IsBrowseListTag(std::string_view tag);

// Converts the records in bytes at the given depth and returns the number of bytes consumed: those
// of the whole records converted. Nothing outside the bytes is read: a container that claims more
// than there is shows what there is, a value that claims more is left out, and bytes too few for
// a record are skipped.
std::size_t DmapToXml(DmapConversion& conversion, std::string_view bytes, int depth);

// A whole reply, converted from depth 0 with a fresh flag.
std::string ConvertDmapToXml(std::string_view reply);

// Converts a DMAP reply that arrives in pieces. Each Feed converts what the bytes so far complete
// and appends the XML to `text`; Finish ends the reply. The text is byte for byte what
// ConvertDmapToXml gives for the whole reply, wherever the reply was split.
class DmapXmlStream {
 public:
  void Feed(std::string_view bytes, std::string& text);
  void Finish(std::string& text);
  std::size_t PendingBytes() const { return held_.size(); }

 private:
  std::string held_;
};

// A text as the conversion writes it inside XML: up to its first zero byte, with &, < and >
// written as entities.
std::string EscapeXmlText(std::string_view text);

}  // namespace vo
