#pragma once
// A window of the helper over its dialog template, rendering the abstract Dialog that the window
// logic drives: any thread may call it; each change is recorded at once (so the logic reads back
// what it set) and carried to the controls on the window's thread, in the order it was made.
// Controls are found by their ids, as the template gives them. From the window's table it takes
// what the template cannot say: fonts, colours, the list's column, the header strip, and which
// controls start hidden. What the user does goes back to the logic through Win32DialogEvents; the
// window itself decides nothing.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "ui/control_row.h"
#include "ui/dialog_events.h"
#include "ui/player_rows.h"
#include "ui/win32/header_strip_painter.h"
#include "ui/win32/window_changes.h"

namespace vo {

class Win32PlayerList;
class WindowFonts;

// The events of DialogEvents, and what a Win32 window adds: its set-up, its end and the messages
// that only its owner knows.
struct Win32DialogEvents : DialogEvents {
  // The controls are set up; the logic fills them now (WM_INITDIALOG).
  std::function<void()> initialised;
  // The window is being destroyed (WM_DESTROY).
  std::function<void()> destroyed;
  // Any other message of the window; an answer when the owner handled it.
  std::function<std::optional<INT_PTR>(UINT message, WPARAM wParam, LPARAM lParam)> message;
};

class Win32Dialog : public Dialog {
 public:
  // Made on the user-interface thread; the window itself is made by Create or RunModal, as often
  // as wanted, one at a time. `rows` is the window's table; `fonts` outlives the dialog;
  // `samples`: for controls whose text the logic sets, the longest text each will show.
  Win32Dialog(HINSTANCE module, int templateId, std::vector<ControlRow> rows,
              const WindowFonts& fonts, GradientFillFunction gradientFill,
              std::map<int, std::string> samples = {});
  ~Win32Dialog() override;
  Win32Dialog(const Win32Dialog&) = delete;
  Win32Dialog& operator=(const Win32Dialog&) = delete;

  void SetEvents(Win32DialogEvents events) { events_ = std::move(events); }
  // Makes the window, hidden whatever its template says, owned by `owner`; false when it could
  // not be made.
  bool Create(HWND owner);
  // Runs the window modally, owned by `owner`, until EndModal (or a quit request) ends it.
  void RunModal(HWND owner);
  void EndModal();
  // The window while it exists; null before and after. User-interface thread only.
  HWND Window() const { return window_; }
  // The list control of the window, for the logic's PlayerListView; null when it has none.
  Win32PlayerList* PlayerList() { return playerList_.get(); }
  // Queues a task for the user-interface thread, dropped once the window has gone.
  void Post(std::function<void()> task) { changes_.Post(std::move(task)); }

  void ShowControl(int id, bool shown) override;
  void SetControlText(int id, std::string_view text) override;
  std::string ControlText(int id) const override;
  void SetControlChecked(int id, bool checked) override;
  bool ControlChecked(int id) const override;
  void EnableControl(int id, bool enabled) override;
  void SetControlWidth(int id, int width) override;
  void Refresh() override;
  void HideWindow() override;
  void ShowWindowInFront() override;
  MessageAnswer Ask(const Message& message) override;

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK HeaderStripProcedure(HWND strip, UINT message, WPARAM wParam,
                                               LPARAM lParam, UINT_PTR subclass, DWORD_PTR self);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleHeaderStrip(HWND strip, UINT message, WPARAM wParam, LPARAM lParam);
  void Initialise(HWND window);
  // Widens the window and its controls, keeping their proportions, until each one-line text (of
  // the table, or one of the samples) fits its control: the font in use may be wider for its
  // average letter than the one the template was laid out for, and cut texts say nothing.
  void FitTextsAcross();
  void Command(WPARAM wParam);
  INT_PTR StaticColours(HDC dc, HWND control);
  // Queues `change` for the control of `id`, when the window has one; with changes_.Lock() held.
  void QueueFor(int id, std::function<void(HWND control)> change);
  const ControlRow* RowOf(int id) const;

  const HINSTANCE module_;
  const int templateId_;
  const std::vector<ControlRow> rows_;
  const WindowFonts& fonts_;
  const GradientFillFunction gradientFill_;
  const std::map<int, std::string> samples_;
  // The window's widening by FitTextsAcross, as a fraction: pixels across per template pixel.
  int widenedAcross_ = 1;
  int templateAcross_ = 1;
  HWND window_ = nullptr;  // user-interface thread only
  bool modal_ = false;
  std::unique_ptr<Win32PlayerList> playerList_;
  Win32DialogEvents events_;

  WindowChanges changes_;
  // Guarded by changes_.Lock(): what the logic and the user set, as the controls will show it.
  std::map<int, std::string> texts_;
  std::map<int, bool> checked_;
};

// The player list of a window: its list control in report view, one column, single selection.
// Rows are recorded and carried to the control like the window's other changes, through the same
// queue, so they stay in order with them.
class Win32PlayerList : public PlayerListView {
 public:
  explicit Win32PlayerList(WindowChanges& changes) : changes_(changes) {}

  // The control, once the window exists; null when it goes. User-interface thread only.
  void SetControl(HWND list);
  // The user changed the selection; user-interface thread only.
  void TakeSelectionFromControl();

  std::size_t RowCount() const override;
  std::string RowText(std::size_t row) const override;
  void SetRowText(std::size_t row, std::string_view text) override;
  void InsertRow(std::size_t row, std::string_view text) override;
  void DeleteRow(std::size_t row) override;
  std::optional<std::size_t> SelectedRow() const override;

 private:
  // With changes_.Lock() held: queues the control's selection to follow the record.
  void QueueSelection();

  WindowChanges& changes_;
  HWND list_ = nullptr;  // user-interface thread only
  PlayerRows rows_;      // guarded by changes_.Lock()
};

}  // namespace vo
