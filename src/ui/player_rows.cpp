#include "ui/player_rows.h"

#include <algorithm>

namespace vo {

bool PlayerRows::SetText(std::size_t row, std::string_view text) {
  if (row >= rows_.size()) return false;
  rows_[row] = std::string(text);
  return true;
}

std::size_t PlayerRows::Insert(std::size_t row, std::string_view text) {
  row = std::min(row, rows_.size());
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row), std::string(text));
  if (selected && *selected >= row) ++*selected;
  return row;
}

bool PlayerRows::Delete(std::size_t row) {
  if (row >= rows_.size()) return false;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
  if (selected == row) {
    selected.reset();
  } else if (selected && *selected > row) {
    --*selected;
  }
  return true;
}

}  // namespace vo
