#pragma once
// The abstract dialog that window logic is written against: controls by id, their texts,
// visibility, check and enabled state, the rows of a list, the window itself and the questions it
// asks the user. Front ends render it; implementations may be called from any thread and carry
// the change to their user-interface thread themselves. Questions are asked on that thread only.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vo {

enum class MessageButtons { kOk, kOkCancel, kYesNo };
enum class MessageIcon { kInformation, kQuestion, kWarning, kError };
enum class MessageAnswer { kOk, kCancel, kYes, kNo };

// A modal message with its buttons; the answer is the button pressed. A message closed without a
// button (Escape, the close box) answers Cancel or No where the buttons offer it, else OK.
struct Message {
  std::string_view caption;
  std::string_view text;
  MessageButtons buttons = MessageButtons::kOk;
  MessageIcon icon = MessageIcon::kInformation;
};

// The answer of a message closed without a button, or that nobody was there to answer: the
// choice that changes nothing.
constexpr MessageAnswer UnansweredMessage(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOk:
      return MessageAnswer::kOk;
    case MessageButtons::kOkCancel:
      return MessageAnswer::kCancel;
    case MessageButtons::kYesNo:
      return MessageAnswer::kNo;
  }
  return MessageAnswer::kOk;
}

class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual void ShowControl(int id, bool shown) = 0;
  virtual void SetControlText(int id, std::string_view text) = 0;
  virtual std::string ControlText(int id) const = 0;
  virtual void SetControlChecked(int id, bool checked) = 0;
  virtual bool ControlChecked(int id) const = 0;
  virtual void EnableControl(int id, bool enabled) = 0;
  // Keeps the control's position and height; the width is in dialog units.
  virtual void SetControlWidth(int id, int width) = 0;
  // Redraws the window; for the pairing window also re-reads its progress flags. Never waits for
  // the user-interface thread: a worker asks for it, and the window's owner may be joining that
  // worker on the user-interface thread.
  virtual void Refresh() = 0;
  virtual void HideWindow() = 0;
  // Shows the window restored from minimised and brings it in front of the others.
  virtual void ShowWindowInFront() = 0;
  virtual MessageAnswer Ask(const Message& message) = 0;
};

// The player list of the configuration window: one text per row, at most one selected.
class PlayerListView {
 public:
  virtual ~PlayerListView() = default;
  virtual std::size_t RowCount() const = 0;
  virtual std::string RowText(std::size_t row) const = 0;
  virtual void SetRowText(std::size_t row, std::string_view text) = 0;
  virtual void InsertRow(std::size_t row, std::string_view text) = 0;
  virtual void DeleteRow(std::size_t row) = 0;
  virtual std::optional<std::size_t> SelectedRow() const = 0;
};

}  // namespace vo
