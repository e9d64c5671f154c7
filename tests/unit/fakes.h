#pragma once
// Small doubles of the platform services and of the windows, for unit tests of the core. Each one
// records what the code under test asked of it, so a test can check calls as well as results.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialog.h"
#include "app/helper_state.h"
#include "app/tray_icon.h"
#include "platform/autostart_entry.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/process_control.h"
#include "platform/settings_store.h"
#include "platform/socket.h"

namespace vo::test {

// One DMAP record: the tag, the value's length as 32 bits, most significant byte first, the value.
inline std::string DmapRecord(std::string_view tag, std::string_view value) {
  std::string out(tag);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value.size() >> shift);
  out += value;
  return out;
}

// What the fake player sends for one target: the body in the given chunks, then the outcome.
struct FakeReply {
  bool transferred = true;
  long status = 200;
  std::vector<std::string> chunks;
  std::string error;
  std::string location{};  // of a redirection; braced, as in HttpGetResult
};

inline FakeReply ReplyWith(long status, std::string_view body, std::size_t chunkSize = 4096) {
  FakeReply reply{true, status, {}, {}};
  for (std::size_t at = 0; at < body.size(); at += chunkSize) {
    reply.chunks.emplace_back(body.substr(at, chunkSize));
  }
  return reply;
}

inline FakeReply RedirectTo(long status, std::string location) {
  return {true, status, {}, {}, std::move(location)};
}

inline FakeReply Unreachable() {
  return {false, 0, {}, "connection refused"};
}

class FakeHttpClient : public HttpClient {
 public:
  HttpGetResult Get(const HttpGetRequest& request,
                    const std::function<bool(std::string_view chunk)>& sink) override {
    requests.push_back(request);
    stoppedBySink = false;
    const auto found = replies.find(request.target);
    const FakeReply& reply = found != replies.end() ? found->second : otherTargets;
    for (const std::string& chunk : reply.chunks) {
      if (request.abandoned && request.abandoned()) return {false, 0, "given up", true};
      if (!sink(chunk)) {
        stoppedBySink = true;
        return {true, reply.status, {}};
      }
    }
    return {reply.transferred, reply.status, reply.transferred ? "" : reply.error, false,
            reply.location};
  }

  std::map<std::string, FakeReply> replies;  // by target
  FakeReply otherTargets = Unreachable();
  std::vector<HttpGetRequest> requests;
  bool stoppedBySink = false;  // of the last request
};

class FakeProcessControl : public ProcessControl {
 public:
  bool IsRunning(std::string_view processName) override {
    checkedNames.emplace_back(processName);
    for (const std::string& name : runningNames) {
      if (name.find(processName) != std::string::npos) return true;
    }
    return false;
  }
  bool Launch(const std::string& commandLine) override {
    launches.push_back(commandLine);
    return launchWorks;
  }
  std::string OwnPlayerProcess() const override { return ownPlayer; }
  bool LaunchOwnPlayer() override {
    launches.push_back(kOwnPlayerLaunch);
    return launchWorks;
  }

  // What `launches` records for a start of the platform's own player.
  static constexpr char kOwnPlayerLaunch[] = "(own player)";
  std::vector<std::string> runningNames;
  std::string ownPlayer;  // empty: the platform knows no player of its own
  bool launchWorks = true;
  std::vector<std::string> checkedNames;
  std::vector<std::string> launches;
};

class FakeClock : public Clock {
 public:
  std::uint32_t TickMs() override { return now; }
  std::uint32_t now = 1000;
};

class FakeSettingsStore : public SettingsStore {
 public:
  std::optional<std::uint32_t> ReadNumber(std::string_view name) override {
    const auto found = numbers.find(std::string(name));
    if (found == numbers.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> ReadText(std::string_view name) override {
    ++textReads;
    const auto found = texts.find(std::string(name));
    if (found == texts.end()) return std::nullopt;
    return found->second;
  }
  bool WriteNumber(std::string_view name, std::uint32_t value) override {
    if (failWrites) return false;
    numbers[std::string(name)] = value;
    return true;
  }
  bool WriteText(std::string_view name, std::string_view value) override {
    if (failWrites) return false;
    texts[std::string(name)] = std::string(value);
    return true;
  }
  bool Delete(std::string_view name) override {
    if (failWrites) return false;
    numbers.erase(std::string(name));
    texts.erase(std::string(name));
    return true;
  }
  // Any change of the values, also one that a test makes in the maps, gives another stamp.
  std::optional<SettingsStamp> ChangeStamp() override {
    if (!stampKnown) return std::nullopt;
    std::string all;
    for (const auto& [name, value] : numbers) {
      all.append(name).append("=").append(std::to_string(value)).append("\n");
    }
    for (const auto& [name, value] : texts) all.append(name).append("=").append(value).append("\n");
    return SettingsStamp{{std::hash<std::string>{}(all)}};
  }

  std::map<std::string, std::uint32_t> numbers;
  std::map<std::string, std::string> texts;
  bool failWrites = false;
  bool stampKnown = true;
  int textReads = 0;
};

class FakeDialog : public Dialog {
 public:
  void ShowControl(int id, bool shown) override { visible[id] = shown; }
  void SetControlText(int id, std::string_view text) override {
    texts[id] = std::string(text);
    ++textChanges;
  }
  std::string ControlText(int id) const override {
    const auto found = texts.find(id);
    return found != texts.end() ? found->second : std::string();
  }
  void SetControlChecked(int id, bool checked) override { this->checked[id] = checked; }
  bool ControlChecked(int id) const override {
    const auto found = checked.find(id);
    return found != checked.end() && found->second;
  }
  void EnableControl(int id, bool enabled) override { this->enabled[id] = enabled; }
  void SetControlWidth(int id, int width) override { widths[id] = width; }
  void Refresh() override { ++refreshes; }
  void HideWindow() override {
    windowShown = false;
    windowEvents.push_back("hide");
  }
  void ShowWindowInFront() override {
    windowShown = true;
    windowEvents.push_back("show in front");
  }
  MessageAnswer Ask(const Message& message) override {
    asked.push_back(
        {std::string(message.caption), std::string(message.text), message.buttons, message.icon});
    return answer;
  }

  struct AskedMessage {
    std::string caption;
    std::string text;
    MessageButtons buttons;
    MessageIcon icon;
    bool operator==(const AskedMessage&) const = default;
  };

  std::map<int, bool> visible;
  std::map<int, std::string> texts;
  std::map<int, bool> checked;
  std::map<int, bool> enabled;
  std::map<int, int> widths;
  int textChanges = 0;
  int refreshes = 0;
  std::optional<bool> windowShown;  // empty until the logic shows or hides the window
  std::vector<std::string> windowEvents;
  std::vector<AskedMessage> asked;
  MessageAnswer answer = MessageAnswer::kNo;  // what the user presses
};

class FakePlayerList : public PlayerListView {
 public:
  std::size_t RowCount() const override {
    Touch();
    return rows.size();
  }
  std::string RowText(std::size_t row) const override {
    Touch();
    return row < rows.size() ? rows[row] : std::string();
  }
  void SetRowText(std::size_t row, std::string_view text) override {
    Touch();
    if (row < rows.size()) rows[row] = std::string(text);
  }
  void InsertRow(std::size_t row, std::string_view text) override {
    Touch();
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(std::min(row, rows.size())),
                std::string(text));
  }
  void DeleteRow(std::size_t row) override {
    Touch();
    if (row < rows.size()) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
  }
  std::optional<std::size_t> SelectedRow() const override { return selected; }

  std::vector<std::string> rows;
  std::optional<std::size_t> selected;
  // Called on every use, as a front end reading the players would.
  std::function<void()> onUse;

 private:
  void Touch() const {
    if (onUse) onUse();
  }
};

// Counts the icons it shows, so that a second icon is seen.
class FakeTrayIcon : public TrayIcon {
 public:
  bool Shown() const override { return icons > 0; }
  void Add() override { ++icons; }
  void Remove() override { icons = 0; }
  void ShowMenu() override { ++menusShown; }

  int icons = 0;
  int menusShown = 0;
};

class FakeAutostartEntry : public AutostartEntry {
 public:
  bool Exists() override { return exists; }
  bool Write() override {
    ++writes;
    if (failChanges) return false;
    exists = true;
    return true;
  }
  bool Remove() override {
    ++removals;
    if (failChanges) return false;
    exists = false;
    return true;
  }

  bool exists = false;
  bool failChanges = false;
  int writes = 0;
  int removals = 0;
};

class FakeSocket : public Socket {
 public:
  ReceivedLine ReceiveLine(std::chrono::steady_clock::time_point, std::size_t) override {
    return {{}, LineStatus::kClosed};
  }
  bool Send(std::string_view bytes, std::chrono::steady_clock::time_point) override {
    sent += bytes;
    largestSend = std::max(largestSend, bytes.size());
    return true;
  }
  std::optional<std::string> LocalAddress() const override { return localAddress; }
  void DrainAndClose(std::chrono::steady_clock::time_point, std::size_t) override {}
  bool PeerGone() override { return peerGone; }
  void Abort() override { aborted = true; }
  void Interrupt() override {}

  std::optional<std::string> localAddress;
  std::string sent;
  std::size_t largestSend = 0;
  bool peerGone = false;
  bool aborted = false;
};

// The user-interface thread's queue: the worker posts, the test runs what arrived.
class FakeUiQueue {
 public:
  void Post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    arrived_.notify_all();
  }
  // Runs the next task once it arrives; false when none came within the wait, which is far
  // beyond what a worker needs on a loaded machine: only a hang waits that long.
  bool RunNext(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      if (!arrived_.wait_for(lock, wait, [this] { return !tasks_.empty(); })) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }

 private:
  std::mutex mutex_;  // guards tasks_
  std::condition_variable arrived_;
  std::deque<std::function<void()>> tasks_;
};

// The fakes of every platform service, ready to be handed to a HelperState.
struct FakeServices {
  Platform MakePlatform(std::string cacheFolder = {}) {
    return {&settingsStore, &httpClient, &processes, &clock, std::move(cacheFolder)};
  }

  FakeSettingsStore settingsStore;
  FakeHttpClient httpClient;
  FakeProcessControl processes;
  FakeClock clock;
};

}  // namespace vo::test
