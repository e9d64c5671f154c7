#include "ui/qt/qt_player_list.h"

#include <QTreeWidget>
#include <algorithm>

namespace vo {

namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtPlayerList::QtPlayerList(QTreeWidget* list) : list_(list), changes_(list) {}

std::size_t QtPlayerList::RowCount() const {
  auto lock = changes_.Lock();
  return rows_.Count();
}

std::string QtPlayerList::RowText(std::size_t row) const {
  auto lock = changes_.Lock();
  return rows_.Text(row);
}

void QtPlayerList::SetRowText(std::size_t row, std::string_view text) {
  {
    auto lock = changes_.Lock();
    if (!rows_.SetText(row, text)) return;
    changes_.Queue([this, row, shown = ToQString(text)] {
      if (QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(row))) {
        item->setText(0, shown);
      }
    });
  }
  changes_.Deliver();
}

void QtPlayerList::InsertRow(std::size_t row, std::string_view text) {
  {
    auto lock = changes_.Lock();
    row = rows_.Insert(row, text);
    changes_.Queue([this, row, shown = ToQString(text)] {
      list_->insertTopLevelItem(static_cast<int>(row), new QTreeWidgetItem(QStringList{shown}));
    });
  }
  changes_.Deliver();
}

void QtPlayerList::DeleteRow(std::size_t row) {
  {
    auto lock = changes_.Lock();
    if (!rows_.Delete(row)) return;
    changes_.Queue([this, row] {
      const int index = static_cast<int>(row);
      const QList<QTreeWidgetItem*> selected = list_->selectedItems();
      QTreeWidgetItem* kept = nullptr;
      if (!selected.isEmpty() && selected.front() != list_->topLevelItem(index)) {
        kept = selected.front();
      }
      delete list_->takeTopLevelItem(index);
      // A single-selection view selects a neighbour of a current row that goes; the record
      // keeps the selection as it was (none once its row has gone), and the list shows that.
      if (!kept) {
        list_->clearSelection();
      } else if (!kept->isSelected()) {
        list_->setCurrentItem(kept);
      }
    });
  }
  changes_.Deliver();
}

std::optional<std::size_t> QtPlayerList::SelectedRow() const {
  auto lock = changes_.Lock();
  return rows_.selected;
}

void QtPlayerList::TakeSelectionFromWidget() {
  // A row deleted by a recorded change has already moved the recorded selection.
  if (changes_.Applying()) return;
  // The widget's rows match the record only once every recorded change is on it.
  changes_.ApplyAll();
  std::optional<std::size_t> selected;
  const QList<QTreeWidgetItem*> items = list_->selectedItems();
  if (!items.isEmpty()) {
    int index = list_->indexOfTopLevelItem(items.front());
    if (index >= 0) selected = static_cast<std::size_t>(index);
  }
  auto lock = changes_.Lock();
  rows_.selected = selected;
}

}  // namespace vo
