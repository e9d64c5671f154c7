#pragma once
// The console front end: the configuration window's status becomes a line on standard error per
// change of connection state, the player list is kept in memory for --status, and the main loop
// serves the single-instance channel until a quit request or a signal.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/helper_state.h"
#include "platform/posix/instance_channel.h"

namespace vo {

class HeadlessDialog : public Dialog {
 public:
  void ShowControl(int, bool) override {}
  void SetControlText(int id, std::string_view text) override;
  std::string ControlText(int id) const override;
  void SetControlChecked(int id, bool checked) override;
  bool ControlChecked(int id) const override;
  void EnableControl(int, bool) override {}
  void SetControlWidth(int, int) override {}
  void Refresh() override {}
  void HideWindow() override {}
  void ShowWindowInFront() override {}
  // Nobody is there to answer: the message goes to standard error and the answer is the one
  // that changes nothing (No, Cancel, or OK where that is the only button).
  MessageAnswer Ask(const Message& message) override;

 private:
  mutable std::mutex mutex_;  // guards texts_, checked_ and the order of the lines written
  std::map<int, std::string> texts_;
  std::map<int, bool> checked_;
};

class HeadlessPlayerList : public PlayerListView {
 public:
  std::size_t RowCount() const override;
  std::string RowText(std::size_t row) const override;
  void SetRowText(std::size_t row, std::string_view text) override;
  void InsertRow(std::size_t row, std::string_view text) override;
  void DeleteRow(std::size_t row) override;
  std::optional<std::size_t> SelectedRow() const override { return std::nullopt; }

 private:
  mutable std::mutex mutex_;  // guards rows_
  std::vector<std::string> rows_;
};

// Serves the channel (when there is one) until a quit request or until stopRequested is set.
void RunHeadlessLoop(HelperState& state, InstanceChannelServer* channel,
                     const std::atomic<bool>& stopRequested);

}  // namespace vo
