// Widgets, fonts and pictures need one application object for the whole test program, made
// before any of them. Each program runs in a private network of its own, as the integration tests
// do, so that a test may run the helper's threads with their DNS-SD announcement; where none can
// be made, the tests run here and those that run the helper skip themselves.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "support/private_network.h"

#if defined(__SANITIZE_THREAD__)
// Qt is not built for ThreadSanitizer, so it cannot see the lock in Qt's event queue that orders
// an event posted on one thread before its delivery on another. What Qt's own code allocates and
// frees goes unwatched (called_from_lib); and the call that UiChanges::AskForApplication posts from
// a worker, made on the worker and read and freed on the user-interface thread, is that hand-over
// and no race. Every other access, ours on either thread, stays checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\n"
         "race:vo::UiChanges::AskForApplication\n";
}
#endif

int main(int argc, char** argv) {
  // Listing the tests runs this too, outside CTest's environment: no test opens a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  auto runTests = [&] {
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
  };
  vo::testing::RunInPrivateNetwork(vo::testing::Responder::kNone, runTests);
  std::fputs(
      "widget tests: running on this machine's network; the tests that run the helper are "
      "skipped\n",
      stderr);
  return runTests();
}
