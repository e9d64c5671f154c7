#pragma once
// Starting this program again with administrator rights: the shell's "runas" verb, which shows
// the elevation prompt.
#include <string>

namespace vo {

// True when this process runs with administrator rights already.
bool IsElevated();

// Asks the shell to start the program elevated with the parameters; returns without waiting for
// the user's answer to the prompt. False when the shell could not start it (also when the user
// refused the prompt).
bool RelaunchElevated(const std::wstring& programPath, const std::wstring& parameters);

}  // namespace vo
