#include "ui/headless/headless_front_end.h"

#include <cstdio>
#include <thread>

#include "app/instance_requests.h"
#include "app/status_display.h"

namespace vo {

namespace {

struct StatusLine {
  int label;
  const char* name;
};
constexpr StatusLine kStatusLines[] = {
    {kPlayerStatusLabel, "Player"},
    {kPhoneStatusLabel, "Phone"},
};

// How often the loop looks at its stop conditions.
constexpr std::chrono::milliseconds kLoopInterval{200};

}  // namespace

void HeadlessDialog::SetControlText(int id, std::string_view text) {
  std::lock_guard lock(mutex_);
  auto& current = texts_[id];
  if (current == text) return;
  current = std::string(text);
  for (const auto& line : kStatusLines) {
    if (line.label != id) continue;
    std::fprintf(stderr, "%s: %s\n", line.name, current.c_str());
    std::fflush(stderr);
  }
}

std::string HeadlessDialog::ControlText(int id) const {
  std::lock_guard lock(mutex_);
  auto found = texts_.find(id);
  return found == texts_.end() ? std::string() : found->second;
}

void HeadlessDialog::SetControlChecked(int id, bool checked) {
  std::lock_guard lock(mutex_);
  checked_[id] = checked;
}

bool HeadlessDialog::ControlChecked(int id) const {
  std::lock_guard lock(mutex_);
  auto found = checked_.find(id);
  return found != checked_.end() && found->second;
}

MessageAnswer HeadlessDialog::Ask(const Message& message) {
  {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.caption.size()),
                 message.caption.data(), static_cast<int>(message.text.size()),
                 message.text.data());
    std::fflush(stderr);
  }
  return UnansweredMessage(message.buttons);
}

std::size_t HeadlessPlayerList::RowCount() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

std::string HeadlessPlayerList::RowText(std::size_t row) const {
  std::lock_guard lock(mutex_);
  return row < rows_.size() ? rows_[row] : std::string();
}

void HeadlessPlayerList::SetRowText(std::size_t row, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (row < rows_.size()) rows_[row] = std::string(text);
}

void HeadlessPlayerList::InsertRow(std::size_t row, std::string_view text) {
  std::lock_guard lock(mutex_);
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(std::min(row, rows_.size())),
               std::string(text));
}

void HeadlessPlayerList::DeleteRow(std::size_t row) {
  std::lock_guard lock(mutex_);
  if (row < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

void RunHeadlessLoop(HelperState& state, InstanceChannelServer* channel,
                     const std::atomic<bool>& stopRequested) {
  bool quit = false;
  FrontEndRequests frontEnd{
      .quit = [&quit] { quit = true; },
      .server = [] {},
      .show = [] { std::fputs("A new start asked for the window; running headless.\n", stderr); },
  };
  auto handler = [&](const std::string& request) {
    std::string text = AnswerInstanceRequest(state, request, frontEnd);
    // The asker of a quit is let go only when the helper has ended and the channel closes.
    return InstanceAnswer{std::move(text), quit};
  };
  while (!quit && !stopRequested && !state.serverFailed) {
    if (channel) {
      channel->ServeOne(kLoopInterval, handler);
    } else {
      std::this_thread::sleep_for(kLoopInterval);
    }
  }
}

}  // namespace vo
