// Any bytes a player may send, whole and in pieces. The converter writes through a raw cursor,
// copies texts eight bytes at a time and reads a text's last word from before its start; here it
// must stay inside the bytes (the sanitizers watch), end, hold back no more than one incomplete
// record, and agree with a plain byte-by-byte reading of the same rules wherever the reply is
// split.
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

// Feeds the reply in pieces whose sizes come from the input itself, from the given byte on: each
// byte b makes a piece of 1 + b % span bytes.
std::string ConvertInPieces(std::string_view reply, std::size_t first, std::size_t span) {
  vo::DmapXmlStream stream;
  std::string xml;
  std::size_t fed = 0;
  for (std::size_t i = first; fed < reply.size(); ++i) {
    const std::size_t piece = 1 + std::uint8_t(reply[i % reply.size()]) % span;
    stream.Feed(reply.substr(fed, piece), xml);
    fed += std::min(piece, reply.size() - fed);
    // What is held is one record that has not fully arrived: part of a header, or a header and
    // part of its value.
    const std::size_t held = stream.PendingBytes();
    if (held > fed) std::abort();
    if (held >= 8 && 8 + std::size_t(ReadLength(reply.substr(fed - held))) <= held) std::abort();
  }
  stream.Finish(xml);
  return xml;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  std::string expected;
  bool inBrowseList = false;
  PlainConvert(expected, inBrowseList, reply, 0);

  if (vo::ConvertDmapToXml(reply) != expected) std::abort();
  if (ConvertInPieces(reply, 0, 1) != expected) std::abort();
  if (ConvertInPieces(reply, 0, 16) != expected) std::abort();
  if (ConvertInPieces(reply, size / 2, 256) != expected) std::abort();
  return 0;
}
