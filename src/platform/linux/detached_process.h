#pragma once
// Starting a program that lives on its own: the helper neither waits for it nor leaves it behind
// as a zombie, and it keeps none of the helper's descriptors.
#include <string>
#include <vector>

namespace vo {

// Runs `program` (a path, or a name looked up in PATH) with `arguments` as its argv, the first
// being the program's name, in a session of its own. True once the program's exec succeeded.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace vo
