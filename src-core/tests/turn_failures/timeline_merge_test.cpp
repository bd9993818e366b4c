#include <string>

#include <gtest/gtest.h>

#include "foundation/json.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"
#include "turn_failures/timeline_merge.hpp"
#include "turn_failures/turn_failure_code.hpp"
#include "turn_failures/turn_failure_file.hpp"

namespace zolk::turn_failures {
namespace {

Json item(char const* turn_id, Json order) { return {{"item_id", "i"}, {"turn_id", turn_id}, {"order", order}}; }

Json timeline(Json turns, Json items) { return {{"native_turns", turns}, {"native_timeline", items}}; }

Json turns(std::initializer_list<char const*> ids)
{
    Json list = Json::array();
    for (auto const* id : ids)
        list.push_back({{"id", id}});
    return list;
}

// The orders of the items the merge appended after the first `before` ones.
Json appended_orders(Json const& merged, std::size_t before)
{
    Json orders = Json::array();
    auto const& items = merged["native_timeline"];
    for (std::size_t i = before; i < items.size(); ++i)
        orders.push_back(items[i]["order"]);
    return orders;
}

class TimelineMerge : public ::testing::Test {
protected:
    testing::TempDir m_dir;
    std::filesystem::path const folder = m_dir / ".zolk-runtime" / "core";
};

TEST_F(TimelineMerge, AppendsTheFailureAsTheTurnsFinalAnswer)
{
    ZOLK_ASSERT_OK(record_turn_failure(folder, "t", "u1", "connection"));
    Json merged = timeline(turns({"u1"}), Json::array({item("u1", 3), item("u1", 4)}));
    merge_turn_failures(folder, merged);

    ASSERT_EQ(merged["native_timeline"].size(), 3u);
    std::string const message(turn_failure_message("connection"));
    Json const expected = {{"item_id", "zolk-failure-u1"}, {"id", "zolk-failure-u1"}, {"turn_id", "u1"},
                           {"type", "agentMessage"},       {"role", "assistant"},     {"text", message},
                           {"body", message},              {"phase", "final_answer"}, {"status", "completed"},
                           {"order", 4.5}};
    EXPECT_TRUE(json_strict_equal(merged["native_timeline"][2], expected)) << merged["native_timeline"][2].dump();
}

TEST_F(TimelineMerge, PlacesFailuresOfTurnsWithoutItemsAfterTheWholeTimeline)
{
    ZOLK_ASSERT_OK(record_turn_failure(folder, "t", "u1", "other"));
    ZOLK_ASSERT_OK(record_turn_failure(folder, "t", "u2", "other"));

    Json merged = timeline(turns({"u1", "u2"}), Json::array({item("u0", 7), item("u0", 2.5)}));
    merge_turn_failures(folder, merged);
    EXPECT_TRUE(json_strict_equal(appended_orders(merged, 2), Json::array({8, 9})));

    Json empty = timeline(turns({"u1"}), Json::array());
    merge_turn_failures(folder, empty);
    EXPECT_TRUE(json_strict_equal(appended_orders(empty, 0), Json::array({0})));

    Json below = timeline(turns({"u1"}), Json::array({item("u0", -5)}));
    merge_turn_failures(folder, below);
    EXPECT_TRUE(json_strict_equal(appended_orders(below, 1), Json::array({0})));
}

TEST_F(TimelineMerge, ShowsOnlyVisibleTurnsAndEachOnce)
{
    ZOLK_ASSERT_OK(record_turn_failure(folder, "t", "u1", "policy"));
    ZOLK_ASSERT_OK(record_turn_failure(folder, "t", "hidden", "policy"));
    Json merged = timeline(turns({"u1"}), Json::array());
    merge_turn_failures(folder, merged);
    merge_turn_failures(folder, merged);
    ASSERT_EQ(merged["native_timeline"].size(), 1u);
    EXPECT_EQ(merged["native_timeline"][0]["turn_id"], "u1");
}

TEST_F(TimelineMerge, LeavesTheTimelineAloneWithoutFailuresOrATimelineArray)
{
    Json const original = timeline(turns({"u1"}), Json::array({item("u1", 1)}));
    Json merged = original;
    merge_turn_failures(folder, merged);  // no file yet
    EXPECT_TRUE(json_strict_equal(merged, original));

    ZOLK_ASSERT_OK(record_turn_failure(folder, "t", "u1", "other"));
    Json no_array = {{"native_turns", turns({"u1"})}, {"native_timeline", "x"}};
    Json const no_array_before = no_array;
    merge_turn_failures(folder, no_array);
    EXPECT_TRUE(json_strict_equal(no_array, no_array_before));
}

}  // namespace
}  // namespace zolk::turn_failures
