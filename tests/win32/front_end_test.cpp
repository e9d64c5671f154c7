// The Win32 front end driven as a user and other starts of the program would: see
// front_end_session.h.
#include <gtest/gtest.h>

#include "front_end_session.h"

namespace vo::test {
namespace {

TEST(Win32FrontEnd, BackgroundStartKeepsTheWindowHiddenUntilAShowRequest) {
  FrontEndSession session(/*interactive=*/false);
  ASSERT_NE(session.Window(), nullptr);
  // A "/server" start's message is answered once the loop runs, and shows nothing.
  SendMessageW(session.Window(), kServerMessage, 0, 0);
  EXPECT_FALSE(IsWindowVisible(session.Window()));
  EXPECT_FALSE(ShownWindows::WasShown(session.Window()));
  EXPECT_FALSE(session.State().windowMayShow);

  SendMessageW(session.Window(), kShowMessage, 0, 0);
  EXPECT_TRUE(IsWindowVisible(session.Window()));
  EXPECT_TRUE(session.State().windowMayShow);
}

TEST(Win32FrontEnd, ShowRequestRestoresAMinimisedWindow) {
  FrontEndSession session(/*interactive=*/true);
  ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(session.Window()) != FALSE; }));
  EXPECT_TRUE(ShownWindows::WasShown(session.Window()));
  ShowWindow(session.Window(), SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(session.Window()) != FALSE; }));
  SendMessageW(session.Window(), kShowMessage, 0, 0);
  EXPECT_FALSE(IsIconic(session.Window()));
  EXPECT_TRUE(IsWindowVisible(session.Window()));
}

TEST(Win32FrontEnd, KillMessageEndsTheLoop) {
  FrontEndSession session(/*interactive=*/false);
  ASSERT_NE(session.Window(), nullptr);
  SendMessageW(session.Window(), kKillMessage, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return session.Ended(); }));
  EXPECT_EQ(session.Result(), 0);
  EXPECT_FALSE(IsWindow(session.Window()));
}

}  // namespace
}  // namespace vo::test
