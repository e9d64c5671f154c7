// What both desktop front ends keep for their windows: the player list's record, whose selection
// follows its row, and the change queue that carries changes to the user-interface thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ui/change_queue.h"
#include "ui/player_rows.h"

namespace vo {
namespace {

struct SelectionCase {
  const char* name;
  std::optional<std::size_t> selectedBefore;
  bool insert;  // else delete
  std::size_t row;
  std::optional<std::size_t> selectedAfter;
};

class PlayerRowsSelection : public testing::TestWithParam<SelectionCase> {};

TEST_P(PlayerRowsSelection, FollowsItsRow) {
  const SelectionCase& c = GetParam();
  PlayerRows rows;
  for (const char* name : {"c", "b", "a"}) rows.Insert(0, name);
  rows.selected = c.selectedBefore;
  const std::string selectedText = c.selectedBefore ? rows.Text(*c.selectedBefore) : "";
  if (c.insert) {
    rows.Insert(c.row, "new");
  } else {
    EXPECT_TRUE(rows.Delete(c.row));
  }
  EXPECT_EQ(rows.selected, c.selectedAfter);
  if (rows.selected) {
    EXPECT_EQ(rows.Text(*rows.selected), selectedText);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlayerRowsSelection,
    testing::Values(SelectionCase{"InsertAbove", 1, true, 0, 2},
                    SelectionCase{"InsertAtTheSelectedRow", 1, true, 1, 2},
                    SelectionCase{"InsertBelow", 1, true, 2, 1},
                    SelectionCase{"DeleteAbove", 2, false, 0, 1},
                    SelectionCase{"DeleteTheSelectedRow", 1, false, 1, std::nullopt},
                    SelectionCase{"DeleteBelow", 0, false, 2, 0},
                    SelectionCase{"NothingSelected", std::nullopt, true, 0, std::nullopt}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

TEST(PlayerRowsTest, RowsThatAreNotThereAreLeftAlone) {
  PlayerRows rows;
  EXPECT_EQ(rows.Insert(5, "a"), 0u);  // past the end: at the end
  EXPECT_EQ(rows.Insert(7, "b"), 1u);
  EXPECT_FALSE(rows.SetText(2, "x"));
  EXPECT_FALSE(rows.Delete(2));
  EXPECT_EQ(rows.Text(2), "");
  EXPECT_EQ(rows.Count(), 2u);
  EXPECT_EQ(rows.Text(1), "b");
}

// A queue whose "user-interface thread" is the test's own thread, and whose requests to apply
// are counted instead of sent.
class CountingQueue : public ChangeQueue {
 public:
  bool uiThread = false;
  bool windowThere = true;
  int asked = 0;

 protected:
  bool OnUiThread() const override { return uiThread; }
  bool AskForApplication() override {
    ++asked;
    return windowThere;
  }
};

TEST(ChangeQueueTest, OtherThreadsAskOnceAndChangesApplyInOrder) {
  CountingQueue queue;
  std::vector<int> applied;
  std::thread([&] {
    for (int i = 0; i < 3; ++i) queue.Post([&applied, i] { applied.push_back(i); });
  }).join();
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(queue.asked, 1);
  queue.ApplyAll();
  EXPECT_EQ(applied, (std::vector<int>{0, 1, 2}));
  // Once applied, the next change asks again.
  queue.Post([&applied] { applied.push_back(3); });
  EXPECT_EQ(queue.asked, 2);
}

TEST(ChangeQueueTest, AChangeQueuedWhileApplyingRunsAfterTheOnesBeforeIt) {
  CountingQueue queue;
  queue.uiThread = true;
  std::vector<std::string> applied;
  queue.Post([&] {
    applied.push_back("first");
    // A control's signal fired by this change queues another.
    queue.Post([&] { applied.push_back("from the signal"); });
    EXPECT_TRUE(queue.Applying());
    applied.push_back("first done");
  });
  EXPECT_EQ(applied, (std::vector<std::string>{"first", "first done", "from the signal"}));
  EXPECT_EQ(queue.asked, 0);
}

TEST(ChangeQueueTest, OneWaitingRedrawStandsForAnyAskedMeanwhile) {
  CountingQueue queue;
  int redraws = 0;
  std::thread([&] {
    for (int i = 0; i < 3; ++i) queue.PostRedraw([&redraws] { ++redraws; });
  }).join();
  queue.ApplyAll();
  EXPECT_EQ(redraws, 1);
  // Once drawn, the next change of state asks for a redraw of its own.
  std::thread([&] { queue.PostRedraw([&redraws] { ++redraws; }); }).join();
  queue.ApplyAll();
  EXPECT_EQ(redraws, 2);
}

TEST(ChangeQueueTest, AQueueThatCannotBeDeliveredAsksAgainWithTheNextChange) {
  CountingQueue queue;
  queue.windowThere = false;
  queue.Post([] {});
  queue.windowThere = true;
  queue.Post([] {});
  EXPECT_EQ(queue.asked, 2);
}

}  // namespace
}  // namespace vo
