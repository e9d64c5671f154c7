#include "platform/win32/instance_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vo {
namespace {

constexpr unsigned kGoAway = WM_APP + 1;

// A top-level window of a given title on a thread of its own, as a running helper has: it
// records the messages that reach it and destroys itself on kGoAway.
class TitledWindow {
 public:
  explicit TitledWindow(std::wstring title) : title_(std::move(title)) {
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    thread_ = std::thread([this, &made] { Run(made); });
    window_ = window.get();
  }
  ~TitledWindow() {
    if (IsWindow(window_)) PostMessageW(window_, kGoAway, 0, 0);
    thread_.join();
  }

  HWND window() const { return window_; }
  std::vector<unsigned> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TitledWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message >= WM_APP) {
      std::lock_guard lock(self->mutex_);
      self->received_.push_back(message);
    }
    if (message == kGoAway) DestroyWindow(window);
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void Run(std::promise<HWND>& made) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"InstanceWindowTest";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"InstanceWindowTest", title_.c_str(), WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    made.set_value(window);
    MSG message;
    while (window && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  }

  const std::wstring title_;
  std::mutex mutex_;
  std::vector<unsigned> received_;
  HWND window_ = nullptr;
  std::thread thread_;
};

TEST(InstanceWindowTest, MessageReachesTheWindowOfExactlyThatTitle) {
  const std::wstring title =
      L"Vuvarer Ovozed Configuration " + std::to_wstring(GetCurrentProcessId());
  TitledWindow running(title);
  ASSERT_TRUE(running.window());
  EXPECT_TRUE(InstanceWindowExists(title));
  EXPECT_FALSE(InstanceWindowExists(title + L" "));
  EXPECT_FALSE(InstanceWindowExists(title.substr(0, title.size() - 1)));
  EXPECT_FALSE(InstanceWindowExists(L""));

  EXPECT_TRUE(SendToInstanceWindow(title, WM_APP + 27));
  EXPECT_FALSE(SendToInstanceWindow(title + L" other", WM_APP + 26));
  // Sending waits until the window has handled the message.
  EXPECT_EQ(running.received(), std::vector<unsigned>{WM_APP + 27});
}

TEST(InstanceWindowTest, WaitEndsOnceTheWindowHasGoneOrAfterItsLastLook) {
  const std::wstring title = L"Going " + std::to_wstring(GetCurrentProcessId());
  EXPECT_TRUE(WaitForInstanceWindowToGo(title)) << "no window: gone at the first look";
  {
    TitledWindow running(title);
    PostMessageW(running.window(), kGoAway, 0, 0);
    EXPECT_TRUE(WaitForInstanceWindowToGo(title));
  }
  TitledWindow staying(title);
  EXPECT_FALSE(WaitForInstanceWindowToGo(title));
  EXPECT_TRUE(InstanceWindowExists(title));
}

TEST(InstanceWindowTest, ArgumentTextIsWhatFollowsTheProgramName) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"vuvarer-ovozed.exe /server", L"/server"},
      {L"\"C:\\Program Files\\Vuvarer Ovozed\\vuvarer-ovozed.exe\"  /server", L"/server"},
      {L"\"C:\\Program Files\\Vuvarer Ovozed\\vuvarer-ovozed.exe\"/kill", L"/kill"},
      {L"vuvarer-ovozed.exe /server ", L"/server "},
      {L"vuvarer-ovozed.exe\t/server /kill", L"/server /kill"},
      {L"vuvarer-ovozed.exe", L""},
      {L"\"unclosed quote /server", L""},
      {L"", L""},
  };
  for (const auto& [line, arguments] : cases) EXPECT_EQ(ArgumentText(line), arguments) << line;
}

}  // namespace
}  // namespace vo
