#include "http/request_decoding.h"

#include <cstdint>
#include <optional>

namespace vo {

namespace {

// Request lines end in " HTTP/1.x": the version and its separating space are not part of the
// target.
constexpr std::string_view kVersionPrefix = "HTTP/1.";
constexpr std::size_t kVersionWithSpaceLength = kVersionPrefix.size() + 2;
// A line end is CR LF, or a bare LF from lenient clients.
constexpr int kMaxLineEndChars = 2;
// An escape is '%' and at most this many hexadecimal digits.
constexpr std::size_t kEscapeDigits = 2;

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

std::optional<int> HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::string_view WithoutLineEndAndVersion(std::string_view text) {
  for (int i = 0; i < kMaxLineEndChars && !text.empty() && IsLineEnd(text.back()); ++i) {
    text.remove_suffix(1);
  }
  if (text.size() >= kVersionWithSpaceLength &&
      text.substr(text.size() - kVersionPrefix.size() - 1, kVersionPrefix.size()) ==
          kVersionPrefix) {
    text.remove_suffix(kVersionWithSpaceLength);
  }
  return text;
}

std::map<std::string, std::string> SplitQuery(std::string_view query) {
  std::map<std::string, std::string> params;
  // Every item, the last one and an empty query included, ends at a '&' or at the end.
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    std::size_t eq = item.find('=');
    std::string_view name = item.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? item : item.substr(eq + 1);
    // try_emplace keeps the first occurrence of a name.
    params.try_emplace(std::string(name), DecodeParameterValue(value));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

}  // namespace

SplitTarget SplitRequestTarget(std::string_view rawTarget) {
  SplitTarget split;
  std::string_view text = WithoutLineEndAndVersion(rawTarget);
  split.target = std::string(text);
  std::size_t question = text.find('?');
  split.path = std::string(text.substr(0, question));
  if (question != std::string_view::npos) split.params = SplitQuery(text.substr(question + 1));
  return split;
}

// A malformed escape ('%' at the end, or followed by non-hexadecimal characters) still takes the
// '%' and the next two characters, whatever they are; its byte is made of the hexadecimal digits
// that lead those characters ("%4g" gives 0x04), and is zero when there are none.
std::string DecodeParameterValue(std::string_view value) {
  std::string decoded;
  decoded.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    char c = value[i];
    if (c != '%') {
      decoded.push_back(c == '+' ? ' ' : c);
      ++i;
      continue;
    }
    std::string_view digits = value.substr(i + 1, kEscapeDigits);
    int byte = 0;
    for (char d : digits) {
      std::optional<int> v = HexValue(d);
      if (!v) break;
      byte = byte * 16 + *v;
    }
    decoded.push_back(static_cast<char>(byte));
    i += 1 + digits.size();
  }
  return decoded;
}

std::string Base64Decode(std::string_view text) {
  std::string decoded;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    std::size_t v = kBase64Alphabet.find(c);
    // '=' and any character outside the alphabet end the encoded text.
    if (v == std::string_view::npos) break;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      decoded.push_back(static_cast<char>(bits >> 16));
      decoded.push_back(static_cast<char>(bits >> 8));
      decoded.push_back(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  }
  // A last group of two or three characters carries one or two whole bytes; one character
  // carries none.
  if (count >= 2) {
    bits <<= 6 * (4 - count);
    decoded.push_back(static_cast<char>(bits >> 16));
    if (count == 3) decoded.push_back(static_cast<char>(bits >> 8));
  }
  return decoded;
}

}  // namespace vo
