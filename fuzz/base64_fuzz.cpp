// Arbitrary text decodes to at most three bytes per four characters; and any bytes, encoded with
// the standard alphabet, decode back to themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/request_decoding.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard padded base64: each whole group of three bytes becomes four characters, the highest six
// bits first.
std::string Encode(std::string_view bytes) {
  std::string text;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t bits = static_cast<std::uint8_t>(bytes[i]) << 16 |
                         static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                         static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kAlphabet[(bits >> shift) & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t bits = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) bits |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    // A tail of one byte gives two characters and "==", a tail of two bytes three characters and
    // "="; for example "M" encodes as "TQ==".
    for (std::size_t c = 0; c <= rest; ++c) text.push_back(kAlphabet[(bits >> (18 - 6 * c)) & 63]);
    text.append(3 - rest, '=');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Three bytes per four characters, plus at most two from a trailing partial group: five
  // characters allow at most 5 / 4 * 3 + 2 = 5 bytes.
  if (vo::Base64Decode(bytes).size() > size / 4 * 3 + 2) __builtin_trap();
  if (vo::Base64Decode(Encode(bytes)) != bytes) __builtin_trap();
  return 0;
}
