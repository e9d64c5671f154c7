#pragma once
// A second start of the program reaches the running one through the running one's configuration
// window, found by its exact title among the top-level windows, and a message sent to it.
#include <chrono>
#include <string>

namespace vo {

// A running helper that takes longer than this to handle a message is hung: the sender gives up
// waiting rather than hang with it (an uninstaller's "/kill" among them).
inline constexpr std::chrono::milliseconds kInstanceAnswerTimeout{10000};
// "/kill" looks this many times, this far apart, for the running helper's window to go.
inline constexpr int kQuitPolls = 30;
inline constexpr std::chrono::milliseconds kQuitPollInterval{100};

bool InstanceWindowExists(const std::wstring& title);

// Sends the message, both parameters 0, to the first top-level window of that title and waits
// for it to be handled (at most kInstanceAnswerTimeout). False when there is no such window.
bool SendToInstanceWindow(const std::wstring& title, unsigned message);

// Waits until no window of that title exists, looking kQuitPolls times after each interval;
// true once it has gone, false when it is still there after the last look.
bool WaitForInstanceWindowToGo(const std::wstring& title);

// A text of the program's string table; empty when there is none of that id.
std::wstring LoadResourceText(void* instance /*HINSTANCE*/, unsigned id);

// The program's own part of its command line: what follows the program's name and the blanks
// after it, as Windows hands a program its arguments.
std::wstring ArgumentText(const std::wstring& commandLine);

}  // namespace vo
