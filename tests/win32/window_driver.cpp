// window_driver.exe: acts on another program's windows as a user would, for the tests of the real
// program under Wine. It finds a top-level window by its exact title, then its controls by id:
// reads whether they are shown, enabled or checked and their text, clicks them, types into them,
// and waits (polling, with a bound) for a window or a control to reach a state. Never installed.
//
// Usage: window_driver.exe COMMAND...   each argument one command line
//        window_driver.exe              command lines read from standard input
// A command line is a verb and its fields, separated by blanks; the last field (a title, a text)
// takes the rest of the line. Commands run in order; the first that fails ends the run.
//
//   window TITLE                select the top-level window titled exactly TITLE
//   wait-window STATE TITLE     wait until that window is shown, hidden or gone; select it
//   message-box                 wait for a message box owned by the selected window (any
//                               message box when none is selected), select it, and print
//                               "message-box caption TEXT" and "message-box text TEXT"
//   menu                        wait for a pop-up menu to show and select it (for "post" of keys)
//   shown ID | enabled ID | checked ID | text ID     print the control's state or text
//   wait ID STATE [TEXT]        wait until the control is shown, hidden, enabled, disabled,
//                               checked, unchecked, or has the text TEXT
//   click ID                    press the button (or check box) ID
//   click-at ID X Y             left click at X%, Y% of the control's width and height
//   double-click-at ID X Y      the same, a double click
//   right-click-at ID X Y       the same with the right button
//   set-text ID TEXT            replace the control's text
//   post MESSAGE WPARAM LPARAM  post the message to the selected window (numbers, 0x for hex)
//   children                    print "children N", then per child window of the selected one
//                               "child ID CLASS shown|hidden X Y WIDTH HEIGHT" (client pixels)
//
// Output: one line per command (message-box: two; children: more), "<verb> <fields> <value>"
// ("window shown TITLE"), texts as UTF-8 with backslash, CR and LF written \\, \r and \n. Exit
// status 0 when every command succeeded, 1 when one failed (its line starts "error:"), 2 for a
// command line that cannot be read.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/wide_text.h"

namespace {

using vo::Utf8FromWide;
using vo::WideFromUtf8;

// Generous: a loaded machine under Wine takes seconds to make or show a window.
constexpr std::chrono::seconds kWaitBound{20};
// A poll every this many milliseconds: often enough for a test, rare enough to cost nothing.
constexpr DWORD kPollIntervalMs = 20;
// A window that does not answer a message within this time is taken as hung.
constexpr UINT kAnswerTimeoutMs = 5000;
// Texts of controls and titles are read up to this many characters.
constexpr int kMaxTextLength = 4096;
constexpr wchar_t kDialogClass[] = L"#32770";
constexpr wchar_t kMenuClass[] = L"#32768";
// The label that holds a message box's text.
constexpr int kMessageBoxText = 0xFFFF;

class CommandError {
 public:
  explicit CommandError(std::string what) : what_(std::move(what)) {}
  const std::string& What() const { return what_; }

 private:
  std::string what_;
};

struct UsageError : CommandError {
  using CommandError::CommandError;
};

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool WaitUntil(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kWaitBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(kPollIntervalMs);
  }
  return true;
}

// WM_GETTEXT, which reaches the control's own text across processes (GetWindowTextW does not).
std::string TextOf(HWND window) {
  std::wstring text(kMaxTextLength + 1, L'\0');
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &length)) {
    throw CommandError("the window did not answer WM_GETTEXT");
  }
  text.resize(length);
  return Utf8FromWide(text);
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The top-level window titled exactly `title`, shown or not; null when there is none.
HWND TopLevelTitled(const std::wstring& title) {
  struct Search {
    const std::wstring& title;
    HWND found;
  } search{title, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* search = reinterpret_cast<Search*>(context);
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        if (search->title != text) return TRUE;
        search->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A shown message box owned by `owner`, or of any owner when `owner` is null; null when there is
// none. A message box is a dialog box with the message text control.
HWND MessageBoxOf(HWND owner) {
  struct Search {
    HWND owner;
    HWND found;
  } search{owner, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* search = reinterpret_cast<Search*>(context);
        if ((search->owner && GetWindow(window, GW_OWNER) != search->owner) ||
            !IsWindowVisible(window) || ClassOf(window) != kDialogClass ||
            !GetDlgItem(window, kMessageBoxText)) {
          return TRUE;
        }
        search->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct CommandLine {
  std::string verb;
  std::vector<std::string> fields;  // the last one holds the rest of the line
};

// Splits a verb and `count` fields off `line`; the last field keeps its blanks.
CommandLine Split(const std::string& line, size_t count) {
  CommandLine command;
  std::istringstream in(line);
  in >> command.verb;
  for (size_t i = 0; i + 1 < count; ++i) {
    std::string field;
    if (!(in >> field)) throw UsageError("too few fields: " + line);
    command.fields.push_back(field);
  }
  if (count > 0) {
    std::string rest;
    std::getline(in >> std::ws, rest);
    if (rest.empty()) throw UsageError("too few fields: " + line);
    command.fields.push_back(rest);
  }
  return command;
}

int NumberOf(const std::string& field) {
  try {
    size_t used = 0;
    const int number = std::stoi(field, &used, 0);
    if (used == field.size()) return number;
  } catch (const std::exception&) {
  }
  throw UsageError("not a number: " + field);
}

std::wstring Wide(const std::string& text) {
  std::optional<std::wstring> wide = WideFromUtf8(text);
  if (!wide) throw UsageError("not UTF-8: " + text);
  return *wide;
}

std::string YesNo(bool value) {
  return value ? "yes" : "no";
}

class Driver {
 public:
  // Runs one command line; its output line.
  std::string Run(const std::string& line) {
    std::string verb;
    std::istringstream(line) >> verb;
    if (verb == "window") return SelectWindow(Split(line, 1).fields[0]);
    if (verb == "wait-window") return WaitForWindow(Split(line, 2));
    if (verb == "message-box") return SelectMessageBox();
    if (verb == "menu") return SelectMenu();
    if (verb == "shown" || verb == "enabled" || verb == "checked" || verb == "text") {
      const CommandLine command = Split(line, 1);
      return verb + " " + command.fields[0] + " " + Read(verb, Control(command.fields[0]));
    }
    if (verb == "wait") return WaitForControl(line);
    if (verb == "click") return Click(Split(line, 1).fields[0]);
    if (verb == "click-at" || verb == "double-click-at" || verb == "right-click-at") {
      return ClickAt(Split(line, 3));
    }
    if (verb == "set-text") return SetText(Split(line, 2));
    if (verb == "children") return Children();
    if (verb == "post") return Post(Split(line, 3));
    throw UsageError("unknown command: " + line);
  }

 private:
  HWND Selected() const {
    if (!IsWindow(window_)) throw CommandError("no window selected, or it has gone");
    return window_;
  }

  HWND Control(const std::string& field) const {
    HWND control = GetDlgItem(Selected(), NumberOf(field));
    if (!control) throw CommandError("no control " + field);
    return control;
  }

  static std::string Describe(HWND window) {
    return std::string(IsWindowVisible(window) ? "shown " : "hidden ") + Escaped(TextOf(window));
  }

  std::string SelectWindow(const std::string& title) {
    HWND window = TopLevelTitled(Wide(title));
    if (!window) throw CommandError("no window titled \"" + title + "\"");
    window_ = window;
    return "window " + Describe(window);
  }

  std::string WaitForWindow(const CommandLine& command) {
    const std::string& state = command.fields[0];
    const std::wstring title = Wide(command.fields[1]);
    std::function<bool(HWND)> reached;
    if (state == "shown") {
      reached = [](HWND window) { return window && IsWindowVisible(window); };
    } else if (state == "hidden") {
      reached = [](HWND window) { return window && !IsWindowVisible(window); };
    } else if (state == "gone") {
      reached = [](HWND window) { return !window; };
    } else {
      throw UsageError("unknown window state: " + state);
    }
    HWND window = nullptr;
    if (!WaitUntil([&] { return reached(window = TopLevelTitled(title)); })) {
      throw CommandError("the window \"" + command.fields[1] + "\" is not " + state);
    }
    window_ = window;
    return "wait-window " + state + " " + command.fields[1];
  }

  std::string SelectMessageBox() {
    HWND owner = window_ ? Selected() : nullptr;
    HWND box = nullptr;
    if (!WaitUntil([&] { return (box = MessageBoxOf(owner)) != nullptr; })) {
      throw CommandError("no message box showed");
    }
    window_ = box;
    return "message-box caption " + Escaped(TextOf(box)) + "\nmessage-box text " +
           Escaped(TextOf(GetDlgItem(box, kMessageBoxText)));
  }

  // The menu's items are not readable from another process under Wine; keys choose among them.
  std::string SelectMenu() {
    HWND menu = nullptr;
    if (!WaitUntil([&] {
          menu = FindWindowW(kMenuClass, nullptr);
          return menu && IsWindowVisible(menu);
        })) {
      throw CommandError("no pop-up menu showed");
    }
    window_ = menu;
    return "menu";
  }

  static std::string Read(const std::string& what, HWND control) {
    if (what == "shown") return YesNo(IsWindowVisible(control));
    if (what == "enabled") return YesNo(IsWindowEnabled(control));
    if (what == "text") return Escaped(TextOf(control));
    DWORD_PTR state = 0;
    SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &state);
    return state == BST_CHECKED ? "yes" : state == BST_INDETERMINATE ? "indeterminate" : "no";
  }

  std::string WaitForControl(const std::string& line) {
    CommandLine command = Split(line, 2);
    const std::string& id = command.fields[0];
    std::istringstream rest(command.fields[1]);
    std::string state;
    rest >> state;
    std::string wanted;
    std::getline(rest >> std::ws, wanted);
    struct Condition {
      const char* state;
      const char* reading;
      const char* value;
    };
    static constexpr Condition kConditions[] = {
        {"shown", "shown", "yes"},     {"hidden", "shown", "no"},
        {"enabled", "enabled", "yes"}, {"disabled", "enabled", "no"},
        {"checked", "checked", "yes"}, {"unchecked", "checked", "no"},
    };
    std::string reading;
    if (state == "text") {
      reading = "text";
      wanted = Escaped(wanted);
    } else {
      for (const Condition& condition : kConditions) {
        if (state == condition.state) {
          reading = condition.reading;
          wanted = condition.value;
        }
      }
    }
    if (reading.empty()) throw UsageError("unknown control state: " + state);
    HWND control = Control(id);
    std::string last;
    if (!WaitUntil([&] { return (last = Read(reading, control)) == wanted; })) {
      throw CommandError("control " + id + " is not " + command.fields[1] + " (" + reading + " " +
                         last + ")");
    }
    return "wait " + id + " " + Escaped(command.fields[1]);
  }

  // Posted, not sent: a click that opens a modal window (a message box) returns only when it
  // closes, and the driver is what closes it.
  std::string Click(const std::string& id) {
    HWND control = Control(id);
    if (!PostMessageW(control, BM_CLICK, 0, 0)) throw CommandError("cannot click " + id);
    return "click " + id;
  }

  // The mouse messages that Windows sends for a click, or for a double click: down, up, then
  // WM_LBUTTONDBLCLK in place of the second down; or for a right click.
  std::string ClickAt(const CommandLine& command) {
    HWND control = Control(command.fields[0]);
    RECT client{};
    GetClientRect(control, &client);
    const LPARAM point = MAKELPARAM(client.right * NumberOf(command.fields[1]) / 100,
                                    client.bottom * NumberOf(command.fields[2]) / 100);
    std::vector<UINT> messages{WM_LBUTTONDOWN, WM_LBUTTONUP};
    if (command.verb == "right-click-at") messages = {WM_RBUTTONDOWN, WM_RBUTTONUP};
    if (command.verb == "double-click-at")
      messages.insert(messages.end(), {WM_LBUTTONDBLCLK, WM_LBUTTONUP});
    for (UINT message : messages) {
      const WPARAM buttons = message == WM_RBUTTONDOWN                            ? MK_RBUTTON
                             : message == WM_LBUTTONUP || message == WM_RBUTTONUP ? 0
                                                                                  : MK_LBUTTON;
      if (!PostMessageW(control, message, buttons, point)) {
        throw CommandError("cannot click " + command.fields[0]);
      }
    }
    return command.verb + " " + command.fields[0] + " " + command.fields[1] + " " +
           command.fields[2];
  }

  std::string SetText(const CommandLine& command) {
    HWND control = Control(command.fields[0]);
    const std::wstring text = Wide(command.fields[1]);
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                             SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &result) ||
        !result) {
      throw CommandError("cannot set the text of " + command.fields[0]);
    }
    return "set-text " + command.fields[0] + " " + Escaped(command.fields[1]);
  }

  std::string Post(const CommandLine& command) {
    if (!PostMessageW(Selected(), NumberOf(command.fields[0]), NumberOf(command.fields[1]),
                      NumberOf(command.fields[2]))) {
      throw CommandError("cannot post message " + command.fields[0]);
    }
    return "post " + command.fields[0] + " " + command.fields[1] + " " + command.fields[2];
  }

  // One line per child window, in the selected window's client coordinates.
  std::string Children() {
    HWND parent = Selected();
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM context) -> BOOL {
          reinterpret_cast<std::vector<HWND>*>(context)->push_back(child);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    std::string lines = "children " + std::to_string(children.size());
    for (HWND child : children) {
      RECT rect{};
      GetWindowRect(child, &rect);
      MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
      lines += "\nchild " + std::to_string(GetDlgCtrlID(child)) + " " +
               Utf8FromWide(ClassOf(child)) + (IsWindowVisible(child) ? " shown " : " hidden ") +
               std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
               std::to_string(rect.right - rect.left) + " " +
               std::to_string(rect.bottom - rect.top);
    }
    return lines;
  }

  HWND window_ = nullptr;
};

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Lines end in LF alone, as the Linux side that reads them expects.
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> lines;
  for (int i = 1; i < argc; ++i) lines.push_back(Utf8FromWide(argv[i]));
  const bool fromInput = lines.empty();
  Driver driver;
  std::string line;
  for (size_t next = 0;; ++next) {
    if (fromInput) {
      if (!std::getline(std::cin, line)) break;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
    } else {
      if (next == lines.size()) break;
      line = lines[next];
    }
    try {
      Print(driver.Run(line));
    } catch (const UsageError& error) {
      Print("error: " + error.What());
      return 2;
    } catch (const CommandError& error) {
      Print("error: " + error.What());
      return 1;
    }
  }
  return 0;
}
