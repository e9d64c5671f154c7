#pragma once
// A TCP port written as text, as the port box, the --player option and the host settings give it.
#include <optional>
#include <string_view>

namespace vo {

// Digits only (no sign, no blanks), 1 to 65535; nothing otherwise.
std::optional<int> ParsePortText(std::string_view text);

}  // namespace vo
