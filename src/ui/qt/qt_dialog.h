#pragma once
// A window of the helper as Qt widgets, built from its table of controls and placed in dialog
// units of the font in use. It renders the abstract Dialog that the window logic drives: any
// thread may call it; each change is recorded at once (so the logic reads back what it set) and
// carried to the widgets on the user-interface thread, in the order it was made. Each widget's
// object name is its control id. What the user does goes back to the logic through
// QtDialogEvents; the widget itself decides nothing.
#include <QDialog>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "ui/control_row.h"
#include "ui/dialog_events.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/ui_changes.h"

class QCloseEvent;
class QTreeWidget;

namespace vo {

class QtPlayerList;

using QtDialogEvents = DialogEvents;

class QtDialog : public QDialog, public Dialog {
 public:
  // `samples`: for controls whose text the logic sets, the longest text each will show.
  QtDialog(const WindowSpec& window, std::span<const ControlRow> controls, QWidget* owner,
           const std::map<int, std::string>& samples = {});
  ~QtDialog() override;

  void SetEvents(QtDialogEvents events) { events_ = std::move(events); }
  // The list control of the window, for the logic's PlayerListView; null when it has none.
  QtPlayerList* PlayerList() { return playerList_.get(); }
  QWidget* Control(int id) const;
  const DialogBaseUnits& BaseUnits() const { return units_; }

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

  // Carries every recorded change to the widgets now; on the user-interface thread.
  void ApplyChanges() { changes_.ApplyAll(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QWidget* BuildControl(const ControlRow& row);
  // Places every control and the window from the dialog units, widened until each one-line text
  // (of the table, or one of `samples`, the longest texts the logic sets) fits its control.
  void PlaceControls();
  // Queues `change` for the widget of `id`, when the window has one.
  void QueueFor(int id, std::function<void(QWidget&)> change);

  DialogBaseUnits units_;
  std::map<int, QWidget*> widgets_;  // fixed once built; touched on the user-interface thread
  std::map<int, DialogRect> rects_;
  std::vector<std::pair<QWidget*, ControlRow>> placed_;
  WindowSpec window_;
  std::unique_ptr<QtPlayerList> playerList_;
  QtDialogEvents events_;

  UiChanges changes_;
  // Guarded by changes_.Lock(): what the logic and the user set, as the widgets will show it.
  std::map<int, std::string> texts_;
  std::map<int, bool> checked_;
};

}  // namespace vo
