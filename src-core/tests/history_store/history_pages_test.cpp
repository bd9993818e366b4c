#include "history_store/history_pages.hpp"

#include <gtest/gtest.h>

#include "history_fixture.hpp"
#include "history_store/history_reads.hpp"
#include "history_store/superseded_turns.hpp"

namespace zolk::history_store {
namespace {

using testing::item_labels;
using testing::turn_labels;
using Labels = std::vector<std::string>;

struct HistoryPages : testing::HistoryFixture {
    // Turns t1..t10, each with one item and a turn entry, in that order.
    void add_ten_turns()
    {
        for (int i = 1; i <= 10; ++i) {
            auto const turn = "t" + std::to_string(i);
            add_item("c", turn, "i" + std::to_string(i), i);
            add_turn("c", turn, i);
        }
    }

    std::string page_of(Result<HistoryPage> const& result)
    {
        EXPECT_TRUE(result.has_value());
        return result ? compact_json(result->page) : std::string();
    }
};

TEST(PageWindow, CoversTheTurnsJustBeforeTheCursor)
{
    std::vector<std::string> order;
    for (int i = 1; i <= 10; ++i)
        order.push_back("t" + std::to_string(i));
    struct Case {
        std::optional<std::string_view> before;
        std::uint64_t limit;
        std::size_t first;
        std::size_t end;
    };
    std::vector<Case> const cases{
        {std::nullopt, 3, 7, 10}, {"t8", 3, 4, 7}, {"t2", 3, 0, 1},  {"t1", 3, 0, 0},
        {"gone", 3, 0, 0},        {std::nullopt, 0, 9, 10},           {std::nullopt, 50, 0, 10},
        {std::nullopt, UINT64_MAX, 0, 10},
    };
    for (auto const& c : cases) {
        auto const window = page_window(c.before, c.limit, order);
        EXPECT_EQ(window.first, c.first) << c.before.value_or("-") << " " << c.limit;
        EXPECT_EQ(window.end, c.end) << c.before.value_or("-") << " " << c.limit;
    }
    EXPECT_EQ(page_window("t1", 3, {}).end, 0u);
}

TEST_F(HistoryPages, PagesWalkBackOneCursorAtATime)
{
    add_ten_turns();
    auto page = ZOLK_ASSERT_OK(read_history_page(*store, "c", 3, std::nullopt));
    EXPECT_EQ(compact_json(page.page), R"({"before":"t8","has_more":true,"turns":3})");
    EXPECT_EQ(item_labels(page.items), (Labels{"i8:7", "i9:8", "i10:9"}));
    EXPECT_EQ(turn_labels(page.turns), (Labels{"t8", "t9", "t10"}));

    page = ZOLK_ASSERT_OK(read_history_page(*store, "c", 3, "t8"));
    EXPECT_EQ(compact_json(page.page), R"({"before":"t5","has_more":true,"turns":3})");
    EXPECT_EQ(item_labels(page.items), (Labels{"i5:4", "i6:5", "i7:6"}));

    EXPECT_EQ(page_of(read_history_page(*store, "c", 3, "t2")), R"({"before":"t1","has_more":false,"turns":1})");
    EXPECT_EQ(page_of(read_history_page(*store, "c", 0, std::nullopt)),
              R"({"before":"t10","has_more":true,"turns":1})");
    EXPECT_EQ(page_of(read_history_page(*store, "c", 50, std::nullopt)),
              R"({"before":"t1","has_more":false,"turns":10})");

    for (std::optional<std::string_view> const cursor : {std::optional<std::string_view>("t1"),
                                                         std::optional<std::string_view>("unknown")}) {
        page = ZOLK_ASSERT_OK(read_history_page(*store, "c", 3, cursor));
        EXPECT_EQ(compact_json(page.page), R"({"before":null,"has_more":false,"turns":0})");
        EXPECT_TRUE(page.items.empty());
        EXPECT_TRUE(page.turns.empty());
    }
    EXPECT_EQ(page_of(read_history_page(*store, "empty-chat", 3, std::nullopt)),
              R"({"before":null,"has_more":false,"turns":0})");
}

TEST_F(HistoryPages, TurnOrderPutsItemlessTurnsLastAndSkipsSupersededOnes)
{
    add_turn("c", "lone", 0.5);  // oldest seq, but no item: last in the turn order
    add_item("c", "t1", "a", 1);
    add_turn("c", "t1", 1);
    add_item("c", "old", "b", 2);  // superseded below
    add_turn("c", "old", 2);
    add_item("c", "t2", "d", 3);  // items only, no turn entry
    add_item("c", "t2", "c", 3);  // same seq: after "d" by rowid
    add_item("c", "t3", "e", 2.5);
    add_turn("c", "t3", 4);
    ZOLK_ASSERT_OK(record_superseded_turn(*store, "c", "old", "op-edit"));

    // Turn order: t1, t3, t2, lone.
    auto page = ZOLK_ASSERT_OK(read_history_page(*store, "c", 2, std::nullopt));
    EXPECT_EQ(compact_json(page.page), R"({"before":"t2","has_more":true,"turns":2})");
    EXPECT_EQ(item_labels(page.items), (Labels{"d:2", "c:3"}));
    EXPECT_EQ(turn_labels(page.turns), (Labels{"lone"}));

    page = ZOLK_ASSERT_OK(read_history_page(*store, "c", 2, "t2"));
    EXPECT_EQ(compact_json(page.page), R"({"before":"t1","has_more":false,"turns":2})");
    EXPECT_EQ(item_labels(page.items), (Labels{"a:0", "e:1"}));
    EXPECT_EQ(turn_labels(page.turns), (Labels{"t1", "t3"}));

    // A superseded cursor gives an empty page.
    EXPECT_EQ(page_of(read_history_page(*store, "c", 2, "old")), R"({"before":null,"has_more":false,"turns":0})");

    // The numbering is the whole-history read's.
    auto const whole = ZOLK_ASSERT_OK(read_full_history(*store, "c"));
    EXPECT_EQ(item_labels(whole.items), (Labels{"a:0", "e:1", "d:2", "c:3"}));
}

TEST_F(HistoryPages, ChosenTurnsKeepTheTurnOrderAndIgnoreUnknownOrSupersededIds)
{
    add_ten_turns();
    add_item("c", "t4", "broken", 4.5, "not json");
    ZOLK_ASSERT_OK(record_superseded_turn(*store, "c", "t2", "op-edit"));
    std::vector<std::string> const asked{"t9", "t4", "nope", "t2", "t9"};
    auto const page = ZOLK_ASSERT_OK(read_history_turns(*store, "c", asked));
    EXPECT_EQ(compact_json(page.page), R"({"before":"t4","has_more":false,"turns":2})");
    EXPECT_EQ(item_labels(page.items), (Labels{"i4:2", R"({"order":3})", "i9:8"}));
    EXPECT_EQ(turn_labels(page.turns), (Labels{"t4", "t9"}));

    EXPECT_EQ(page_of(read_history_turns(*store, "c", std::vector<std::string>{"nope"})),
              R"({"before":null,"has_more":false,"turns":0})");
}

}  // namespace
}  // namespace zolk::history_store
