#pragma once
// Bytes as lowercase hexadecimal: the form in which the zeroconf peer and the Windows dnssd.dll
// double write a TXT record down.
#include <string>
#include <string_view>

namespace vo::testing {

inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

}  // namespace vo::testing
