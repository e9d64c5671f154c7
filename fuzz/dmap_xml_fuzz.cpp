// Any bytes a player may send. The converter writes through a raw cursor, copies texts eight
// bytes at a time and reads a text's last word from before its start; here it must stay inside
// the bytes (the sanitizers watch), end, and agree with a plain byte-by-byte reading of the same
// rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/dmap_xml.h"

namespace {

std::uint32_t ReadLength(std::string_view header) {
  std::uint32_t n = 0;
  for (char c : header.substr(4, 4)) n = n << 8 | std::uint8_t(c);
  return n;
}

std::string PlainText(std::string_view value) {
  std::string text;
  for (char c : value.substr(0, value.find('\0'))) {
    if (c == '&') {
      text += "&amp;";
    } else if (c == '<') {
      text += "&lt;";
    } else if (c == '>') {
      text += "&gt;";
    } else {
      text += c;
    }
  }
  return text;
}

std::string PlainValue(std::string_view tag, std::string_view value) {
  std::uint64_t n = 0;
  for (char c : value) n = n << 8 | std::uint8_t(c);
  const bool number = value.size() == 1 || value.size() == 4 || value.size() == 8;
  return tag == "minm" || tag == "mlit" || !number ? PlainText(value) : std::to_string(n);
}

void PlainConvert(std::string& xml, bool& inBrowseList, std::string_view bytes, int depth) {
  while (bytes.size() >= 8) {
    const std::string_view rawTag = bytes.substr(0, 4);
    const std::string_view tag = rawTag.substr(0, rawTag.find('\0'));
    const std::uint32_t length = ReadLength(bytes);
    const std::size_t available = bytes.size() - 8;
    const std::string indent(std::size_t(depth), ' ');
    if (!inBrowseList && depth < vo::kMaxDmapDepth && vo::IsDmapContainer(rawTag)) {
      inBrowseList = inBrowseList || vo::IsBrowseListTag(rawTag);
      const std::size_t inner = std::min<std::size_t>(length, available);
      xml += indent + "<" + std::string(tag) + ">\n";
      PlainConvert(xml, inBrowseList, bytes.substr(8, inner), depth + 1);
      xml += indent + "</" + std::string(tag) + ">\n";
      bytes.remove_prefix(8 + inner);
    } else {
      if (length > available) return;
      xml += indent + "<" + std::string(tag) + " indent=\"" + std::to_string(depth) +
             "\" expected_length=\"" + std::to_string(length) + "\">" +
             PlainValue(tag, bytes.substr(8, length)) + "</" + std::string(tag) + ">\n";
      bytes.remove_prefix(8 + length);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  vo::DmapConversion conversion;
  if (vo::DmapToXml(conversion, reply, 0) > size) std::abort();

  std::string expected;
  bool inBrowseList = false;
  PlainConvert(expected, inBrowseList, reply, 0);
  if (conversion.text != expected || conversion.inBrowseList != inBrowseList) std::abort();
  return 0;
}
