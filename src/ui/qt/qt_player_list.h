#pragma once
// The configuration window's player list (a one-column report list) as the window logic's
// PlayerListView. Discovery adds and removes rows from its thread; the rows are recorded at once
// and carried to the widget on the user-interface thread in order, and the selection follows its
// row as rows come and go.
#include <optional>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "ui/player_rows.h"
#include "ui/qt/ui_changes.h"

class QTreeWidget;

namespace vo {

class QtPlayerList : public PlayerListView {
 public:
  explicit QtPlayerList(QTreeWidget* list);

  std::size_t RowCount() const override;
  std::string RowText(std::size_t row) const override;
  void SetRowText(std::size_t row, std::string_view text) override;
  void InsertRow(std::size_t row, std::string_view text) override;
  void DeleteRow(std::size_t row) override;
  std::optional<std::size_t> SelectedRow() const override;

  // The user changed the selection; on the user-interface thread.
  void TakeSelectionFromWidget();

 private:
  QTreeWidget* const list_;
  UiChanges changes_;
  PlayerRows rows_;  // guarded by changes_.Lock()
};

}  // namespace vo
