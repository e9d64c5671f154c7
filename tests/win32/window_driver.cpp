// Plays the user at the windows of a running vuvarer-ovozed.exe, for the scripts that test the real
// program under Wine. It runs as a program of its own in the same Wine prefix and reaches the
// other process's windows as a user's clicks would: by title, class and control id.
//
//   window_driver passcode          opens the pairing window from the configuration window, goes
//                                   to its passcode page and prints the passcode
//   window_driver answer-box yes|no waits for a message box, prints its caption and text (one line
//                                   each) and answers it with the button
//
// Every wait polls with a bound; exit status 1 with a line on standard error when a window or
// control does not come.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "app/config_window_controls.h"
#include "pairing/pairing_window_controls.h"
#include "platform/win32/wide_text.h"

namespace {

using namespace std::chrono_literals;

constexpr wchar_t kConfigTitle[] = L"Vuvarer Ovozed Configuration";
constexpr wchar_t kPairingTitle[] = L"Setup Pairing";
constexpr wchar_t kDialogClass[] = L"#32770";
// The static control that holds a message box's text.
constexpr int kMessageBoxText = 0xFFFF;
// Generous: a loaded machine under Wine can take seconds to create a window.
constexpr auto kWaitBound = 20s;

bool WaitUntil(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kWaitBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(20);
  }
  return true;
}

// The text of a window of any process (WM_GETTEXT is carried across processes).
std::string TextOf(HWND window) {
  wchar_t text[1024] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                      nullptr);
  return vo::Utf8FromWide(text);
}

// Clicks a control of a dialog as its window procedure sees a click.
void Click(HWND dialog, int control) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, control)));
}

int Fail(const char* what) {
  std::fprintf(stderr, "window_driver: %s\n", what);
  return 1;
}

int PrintPasscode() {
  HWND config = nullptr;
  if (!WaitUntil([&] { return (config = FindWindowW(nullptr, kConfigTitle)) != nullptr; })) {
    return Fail("no configuration window");
  }
  Click(config, vo::kSetupPairingButton);
  HWND pairing = nullptr;
  if (!WaitUntil([&] {
        pairing = FindWindowW(kDialogClass, kPairingTitle);
        return pairing && IsWindowVisible(pairing);
      })) {
    return Fail("the pairing window did not open");
  }
  Click(pairing, vo::kWizardNextButton);
  std::string passcode;
  if (!WaitUntil([&] {
        HWND text = GetDlgItem(pairing, vo::kPasscodeText);
        passcode = text && IsWindowVisible(text) ? TextOf(text) : "";
        return !passcode.empty();
      })) {
    return Fail("the pairing window showed no passcode");
  }
  std::printf("%s\n", passcode.c_str());
  return 0;
}

// The first visible message box: a dialog with a message text. Null when none shows.
HWND VisibleMessageBox() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        if (std::wstring(className) != kDialogClass || !IsWindowVisible(window) ||
            !GetDlgItem(window, kMessageBoxText)) {
          return TRUE;
        }
        *reinterpret_cast<HWND*>(context) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

int AnswerBox(const std::string& answer) {
  const int button = answer == "yes" ? IDYES : answer == "no" ? IDNO : 0;
  if (!button) return Fail("answer-box takes yes or no");
  HWND box = nullptr;
  if (!WaitUntil([&] { return (box = VisibleMessageBox()) != nullptr; })) {
    return Fail("no message box showed");
  }
  if (!GetDlgItem(box, button)) return Fail("the message box has no such button");
  std::printf("%s\n%s\n", TextOf(box).c_str(), TextOf(GetDlgItem(box, kMessageBoxText)).c_str());
  std::fflush(stdout);
  Click(box, button);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Lines end in a line feed alone, as the scripts that read them expect.
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "passcode" && argc == 2) return PrintPasscode();
  if (command == "answer-box" && argc == 3) return AnswerBox(argv[2]);
  std::fprintf(stderr, "usage: window_driver passcode | window_driver answer-box yes|no\n");
  return 64;
}
