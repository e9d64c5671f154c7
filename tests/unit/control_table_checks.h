#pragma once
// Checks that every window's control table must pass: each id once, every control inside the
// window, and a picture exactly on the controls that show one.
#include <gtest/gtest.h>

#include <set>

#include "app/config_window_controls.h"

namespace vo::test {

template <typename Table>
void ExpectSoundControlTable(const Table& controls, const WindowSpec& window) {
  std::set<int> ids;
  for (const auto& control : controls) {
    EXPECT_TRUE(ids.insert(control.id).second) << control.id;
    const DialogRect& r = control.rect;
    EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0) << control.id;
    EXPECT_LE(r.x + r.width, window.width) << control.id;
    EXPECT_LE(r.y + r.height, window.height) << control.id;
    const bool pictured =
        control.kind == ControlKind::kIcon || control.kind == ControlKind::kBitmap;
    EXPECT_EQ(pictured, control.picture != 0) << control.id;
  }
}

}  // namespace vo::test
