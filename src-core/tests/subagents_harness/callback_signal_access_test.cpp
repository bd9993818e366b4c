#include "subagents_harness/callback_signal_access.hpp"

#include <gtest/gtest.h>

#include "subagent_fixture.hpp"

namespace zolk::subagents_harness {
namespace {

using subagents::Subagent;
using testing::kRoot;
using zolk::testing::is_error;

struct CallbackSignalAccess : testing::SubagentFixture {
    void SetUp() override { create_with_root(); }

    // Puts signals, as a journal would hold them, under keys whose order differs from the order of their ids.
    void add_signals(std::vector<std::pair<std::string, Json>> const& signals)
    {
        harness::CallbackSignals table;
        auto const held = SubagentFixture::signals();
        for (auto const& [key, signal] : held.items())
            table.insert_or_assign(key, signal);
        for (auto const& [key, id] : signals) {
            Json signal = {{"method", "turn/completed"}, {"key", key}};
            if (!id.is_null())
                signal["id"] = id;
            table.insert_or_assign(key, std::move(signal));
        }
        harness->threads().restore(harness->threads().thread_folders(), harness->threads().subagents(),
                                   std::move(table));
    }

    std::vector<std::string> pending_keys()
    {
        std::vector<std::string> keys;
        for (auto const& signal : pending_callback_signals(*harness))
            keys.push_back(signal["key"]);
        return keys;
    }

    std::vector<std::string> held_keys()
    {
        std::vector<std::string> keys;
        auto const held = signals();
        for (auto const& [key, signal] : held.items())
            keys.push_back(key);
        return keys;
    }
};

TEST_F(CallbackSignalAccess, PendingSignalsComeInIdOrderWithUnreadableIdsAsZero)
{
    add_signals({{"a", 7}, {"b", 3}, {"c", nullptr}, {"d", 3}, {"e", 2.5}, {"f", "9"}, {"g", Json(UINT64_MAX)},
                 {"h", -4}});
    // Equal ids keep the key order: c, e, f, g all count as 0, b before d.
    EXPECT_EQ(pending_keys(), (std::vector<std::string>{"h", "c", "e", "f", "g", "b", "d", "a"}));
}

TEST_F(CallbackSignalAccess, ClearingDropsSignalsUpToTheIdAndThoseWithoutAUsableId)
{
    add_signals({{"a", 7}, {"b", 3}, {"c", nullptr}, {"d", 5}, {"e", 5.0}, {"f", Json(UINT64_MAX)}, {"g", 6}});
    ZOLK_ASSERT_OK(clear_callback_signals(*harness, 5));
    EXPECT_EQ(held_keys(), (std::vector<std::string>{"a", "g"}));
    EXPECT_TRUE(journal_row("callback_signals", "a").has_value());
    EXPECT_FALSE(journal_row("callback_signals", "b").has_value());

    // With nothing to drop the journal is not written: a journal that cannot be written does not matter.
    break_journal(true);
    ZOLK_EXPECT_OK(clear_callback_signals(*harness, 5));
    // A clear that drops something reports the failed write; the signals are gone from memory all the same.
    EXPECT_TRUE(is_error(clear_callback_signals(*harness, 6), "storage_error", 409, kGenericErrorMessage));
    EXPECT_EQ(held_keys(), (std::vector<std::string>{"a"}));
    break_journal(false);
}

TEST_F(CallbackSignalAccess, TheSnapshotCopiesEveryRecordedSubagent)
{
    add_thread("root-2");
    Subagent const a{.id = "a", .parent = std::string(kRoot), .root = std::string(kRoot), .name = "A",
                     .status = "working", .turn_id = "u1", .turn_status = "inProgress", .updated_at = 4};
    Subagent const b{.id = "b", .parent = "root-2", .root = "root-2", .name = "B", .role = "r", .status = "idle",
                     .stop_requested = true};
    seed(b);
    seed(a);
    auto snapshot = subagents_snapshot(*harness);
    ASSERT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(snapshot.at("a"), a);
    EXPECT_EQ(snapshot.at("b"), b);
    // A copy: changing it leaves the harness's records alone.
    snapshot.at("a").status = "idle";
    EXPECT_EQ(record("a")["status"], "working");
}

}  // namespace
}  // namespace zolk::subagents_harness
