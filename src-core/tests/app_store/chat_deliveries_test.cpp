#include "app_store/chat_deliveries.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "app_store/app_store.hpp"
#include "support/result_assertions.hpp"
#include "support/temp_dir.hpp"

namespace zolk::app_store {
namespace {

struct Deliveries {
    testing::TempDir dir;
    std::shared_ptr<AppStore> store = must(open_app_store(dir / "app.sqlite3"), "open store");

    void deliver(std::string const& operation, std::string const& parent)
    {
        auto lock = must(store->lock(), "lock");
        must(lock->execute("INSERT INTO zolk_chat_deliveries(operation_id,parent_chat,parent_operation,"
                           "root_operation,depth) VALUES(?1,'c',?2,'root',1)",
                           operation, parent),
             "delivery");
    }
};

TEST(ChatDeliveries, FollowsTheChainAtAnyDepthAndEndsOnACycle)
{
    Deliveries d;
    d.deliver("a", "root");
    d.deliver("b", "a");
    d.deliver("c", "b");
    d.deliver("root", "c");  // a cycle back to the start
    d.deliver("x", "elsewhere");
    auto ids = ZOLK_ASSERT_OK(list_descendant_deliveries(*d.store, "root"));
    std::ranges::sort(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "root"}));
    EXPECT_TRUE(ZOLK_ASSERT_OK(list_descendant_deliveries(*d.store, "x")).empty());
}

TEST(ChatDeliveries, AnswersAtMostSixteenOperations)
{
    Deliveries d;
    for (int i = 0; i < 20; ++i)
        d.deliver("op-" + std::to_string(i), i < 10 ? "root" : "op-" + std::to_string(i - 10));
    EXPECT_EQ(ZOLK_ASSERT_OK(list_descendant_deliveries(*d.store, "root")).size(), kMaxDescendantDeliveries);
}

}  // namespace
}  // namespace zolk::app_store
