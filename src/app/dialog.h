#pragma once
// The abstract dialog that window logic is written against: controls by id, their texts and
// visibility, and the rows of a list. Front ends render it; implementations may be called from
// any thread and carry the change to their user-interface thread themselves.
#include <cstddef>
#include <string>
#include <string_view>

namespace vo {

class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual void ShowControl(int id, bool shown) = 0;
  virtual void SetControlText(int id, std::string_view text) = 0;
  virtual std::string ControlText(int id) const = 0;
  // Redraws the window; for the pairing window also re-reads its progress flags.
  virtual void Refresh() = 0;
};

// The player list of the configuration window: one text per row.
class PlayerListView {
 public:
  virtual ~PlayerListView() = default;
  virtual std::size_t RowCount() const = 0;
  virtual std::string RowText(std::size_t row) const = 0;
  virtual void SetRowText(std::size_t row, std::string_view text) = 0;
  virtual void InsertRow(std::size_t row, std::string_view text) = 0;
  virtual void DeleteRow(std::size_t row) = 0;
};

}  // namespace vo
