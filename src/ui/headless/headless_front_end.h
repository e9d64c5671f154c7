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
  void Refresh() override {}

 private:
  mutable std::mutex mutex_;  // guards texts_ and the order of the lines written
  std::map<int, std::string> texts_;
};

class HeadlessPlayerList : public PlayerListView {
 public:
  std::size_t RowCount() const override;
  std::string RowText(std::size_t row) const override;
  void SetRowText(std::size_t row, std::string_view text) override;
  void InsertRow(std::size_t row, std::string_view text) override;
  void DeleteRow(std::size_t row) override;

 private:
  mutable std::mutex mutex_;  // guards rows_
  std::vector<std::string> rows_;
};

// Serves the channel (when there is one) until a quit request or until stopRequested is set.
void RunHeadlessLoop(HelperState& state, InstanceChannelServer* channel,
                     const std::atomic<bool>& stopRequested);

}  // namespace vo
