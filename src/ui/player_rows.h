#pragma once
// The record of a player list as the window logic set it: one text per row, and the row the user
// selected, which follows its row as rows come and go and is gone with it. Guarded by its owner.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vo {

class PlayerRows {
 public:
  std::size_t Count() const { return rows_.size(); }
  // Empty for a row that is not there.
  std::string Text(std::size_t row) const {
    return row < rows_.size() ? rows_[row] : std::string();
  }
  // False for a row that is not there.
  bool SetText(std::size_t row, std::string_view text);
  // The row the text went to: `row`, or the end where `row` is past it.
  std::size_t Insert(std::size_t row, std::string_view text);
  // False for a row that is not there.
  bool Delete(std::size_t row);

  std::optional<std::size_t> selected;

 private:
  std::vector<std::string> rows_;
};

}  // namespace vo
