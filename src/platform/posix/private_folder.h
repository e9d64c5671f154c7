#pragma once
// A folder of the user's own in a folder that every user can write (/tmp): made closed to others
// when missing, and refused when it is not plainly the user's, since whoever owns it could take
// or fake what the program keeps there.
#include <optional>
#include <string>

namespace vo {

// Nothing when the folder is ready for use; else one line saying what is wrong with it.
std::optional<std::string> MakePrivateFolder(const std::string& path);

}  // namespace vo
