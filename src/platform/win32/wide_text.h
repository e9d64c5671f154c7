#pragma once
// Text crosses the Windows boundary as UTF-16 and lives as UTF-8 everywhere else: converted
// character by character, never widened byte by byte.
#include <optional>
#include <string>
#include <string_view>

namespace vo {

// Empty when the text is not valid UTF-8 (a stray continuation byte, a sequence cut short, an
// overlong or surrogate encoding): such text has no UTF-16 form to hand over.
std::optional<std::wstring> WideFromUtf8(std::string_view text);
// Text from Windows is taken as it comes: a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

}  // namespace vo
