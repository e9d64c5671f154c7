#pragma once
// Writes a file whole: the text goes to a temporary file in the same folder, which is then renamed
// over the old one, so a crash leaves either the old file or the new one, never half of one.
// Missing folders are made, open to the user only.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace vo {

bool ReplaceFile(const std::filesystem::path& path, std::string_view text, mode_t fileMode);

}  // namespace vo
