#include "history_store/history_reads.hpp"

#include <gtest/gtest.h>

#include "history_fixture.hpp"
#include "history_store/superseded_turns.hpp"

namespace zolk::history_store {
namespace {

using testing::item_labels;
using testing::turn_labels;
using Labels = std::vector<std::string>;

struct HistoryReads : testing::HistoryFixture {};

TEST_F(HistoryReads, ChatWithoutStoredHistoryReadsEmpty)
{
    auto const history = ZOLK_ASSERT_OK(read_full_history(*store, "c"));
    EXPECT_TRUE(history.items.empty());
    EXPECT_TRUE(history.turns.empty());
    std::vector<std::string> const ids{"t"};
    EXPECT_TRUE(ZOLK_ASSERT_OK(history_has_turn(*store, "c", ids)).empty());
}

TEST_F(HistoryReads, WholeHistoryLeavesOutSupersededTurnsAndNumbersTheRestWithoutGaps)
{
    add_item("c", "t1", "a", 1);
    add_item("c", "t2", "b", 2);
    add_item("c", "t2", "x", 3);
    // Equal seq: rowid decides, not the item id.
    add_item("c", "t3", "z", 4, R"({"item_id":"z","order":99,"turn_id":"t3"})");
    add_item("c", "t3", "y", 4);
    add_item("c", "t3", "broken", 5, "{not json");
    add_item("c", "t3", "list", 6, "[1,2]");
    add_item("other", "t1", "foreign", 0.5);
    add_turn("c", "t3", 3);
    add_turn("c", "t1", 1);
    add_turn("c", "t2", 2);

    auto history = ZOLK_ASSERT_OK(read_full_history(*store, "c"));
    EXPECT_EQ(item_labels(history.items),
              (Labels{"a:0", "b:1", "x:2", "z:3", "y:4", R"({"order":5})", R"({"order":6})"}));
    EXPECT_EQ(turn_labels(history.turns), (Labels{"t1", "t2", "t3"}));
    EXPECT_TRUE(history.items[3]["order"].is_number_unsigned());

    ZOLK_ASSERT_OK(record_superseded_turn(*store, "c", "t2", "op-edit"));
    ZOLK_ASSERT_OK(record_superseded_turn(*store, "other", "t3", "op-other"));
    history = ZOLK_ASSERT_OK(read_full_history(*store, "c"));
    EXPECT_EQ(item_labels(history.items), (Labels{"a:0", "z:1", "y:2", R"({"order":3})", R"({"order":4})"}));
    EXPECT_EQ(turn_labels(history.turns), (Labels{"t1", "t3"}));
}

TEST_F(HistoryReads, FirstSupersedeRecordIsFinalAndRecordsListInTheirOrder)
{
    ZOLK_ASSERT_OK(record_superseded_turn(*store, "c", "t", "o1"));
    clock.advance_ms(1000);
    ZOLK_ASSERT_OK(record_superseded_turn(*store, "c", "t", "o2"));
    ZOLK_ASSERT_OK(record_superseded_turn(*store, "c", "s", "o3"));
    // Same time as the record before: recording order still holds.
    ZOLK_ASSERT_OK(record_superseded_turn(*store, "c", "a", "o4"));
    ZOLK_ASSERT_OK(record_superseded_turn(*store, "d", "z", "o5"));

    auto const listed = ZOLK_ASSERT_OK(list_superseded_turns(*store, "c"));
    EXPECT_EQ(listed.turn_ids, (Labels{"t", "s", "a"}));
    EXPECT_EQ(listed.operation_ids, (Labels{"o1", "o3", "o4"}));
    EXPECT_EQ(rows("SELECT superseded_at FROM zolk_superseded_turns WHERE turn_id='t'"),
              R"([{"superseded_at":1700000000.0}])");
}

TEST_F(HistoryReads, HasTurnCountsItemsOrTurnEntriesOfThatChatOnly)
{
    add_item("c", "t", "i", 1);
    add_turn("c", "v", 1);
    add_item("other", "u", "i", 1);
    std::vector<std::string> const asked{"t", "t", "u", "v"};
    auto const present = ZOLK_ASSERT_OK(history_has_turn(*store, "c", asked));
    EXPECT_EQ(present, (std::set<std::string, std::less<>>{"t", "v"}));
}

}  // namespace
}  // namespace zolk::history_store
