#include "engine_quiet/quiet_tracker.hpp"

#include <gtest/gtest.h>

#include "foundation/uuid.hpp"

namespace zolk::engine_quiet {
namespace {

constexpr std::uint64_t kStart = 1'700'000'000'000;

bool nothing_settled(std::string_view, std::string_view) { return false; }

// A tracker with thread "t1" watching turn "turn-1" since kStart.
QuietMap watching_turn()
{
    QuietMap quiet;
    EXPECT_FALSE(observe_engine_event(quiet, "turn/started", "t1", "turn-1", Json::object(), kStart));
    return quiet;
}

Json item(std::string_view id, std::string_view type) { return Json{{"item_id", id}, {"type", type}}; }

TEST(QuietTracker, ShowsATurnAsQuietOnlyOnceItWasSilentForNinetySeconds)
{
    struct Case {
        std::int64_t elapsed_ms;
        bool quiet;
    } const cases[] = {{0, false}, {89'999, false}, {90'000, true}, {600'000, true}, {-5'000, false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.elapsed_ms);
        auto quiet = watching_turn();
        auto const started =
            detect_quiet_turns(quiet, static_cast<std::uint64_t>(static_cast<std::int64_t>(kStart) + c.elapsed_ms),
                               nothing_settled);
        ASSERT_EQ(started.size(), c.quiet ? 1U : 0U);
        if (!c.quiet)
            continue;
        auto const& note = started[0];
        EXPECT_EQ(note.thread_id, "t1");
        EXPECT_EQ(note.turn_id, "turn-1");
        EXPECT_EQ(note.method, "item/started");
        auto const id = note.data["item_id"].get<std::string>();
        ASSERT_EQ(id.size(), 6U + 36U);
        EXPECT_TRUE(id.starts_with("quiet-") && is_uuid_text(id.substr(6))) << id;
        EXPECT_TRUE(json_strict_equal(note.data, engine_quiet_item(id, "inProgress", kStart))) << note.data;
        EXPECT_EQ(quiet.at("t1").quiet_item_id, id);
    }
}

TEST(QuietTracker, AnnouncesOneItemPerSilenceAndClosesItWithTheNextEventOfAnyKind)
{
    for (std::string_view method : {"item/agentMessage/delta", "item/started", "turn/completed", "thread/goal/updated"}) {
        SCOPED_TRACE(method);
        auto quiet = watching_turn();
        auto const started = detect_quiet_turns(quiet, kStart + 90'000, nothing_settled);
        ASSERT_EQ(started.size(), 1U);
        EXPECT_TRUE(detect_quiet_turns(quiet, kStart + 200'000, nothing_settled).empty()) << "announced twice";

        auto const id = started[0].data["item_id"].get<std::string>();
        auto const closed =
            observe_engine_event(quiet, method, "t1", "turn-1", item("agent-1", "agentMessage"), kStart + 250'000);
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->thread_id, "t1");
        EXPECT_EQ(closed->turn_id, "turn-1");
        EXPECT_EQ(closed->method, "item/completed");
        EXPECT_TRUE(json_strict_equal(closed->data, engine_quiet_item(id, "completed", kStart))) << closed->data;
        if (method == "turn/completed") {
            EXPECT_TRUE(quiet.empty());
            continue;
        }
        // A new silence counts from the event that ended the old one, and gets a new item.
        EXPECT_TRUE(detect_quiet_turns(quiet, kStart + 250'000 + 89'999, nothing_settled).empty());
        auto const again = detect_quiet_turns(quiet, kStart + 250'000 + 90'000, nothing_settled);
        ASSERT_EQ(again.size(), 1U);
        EXPECT_NE(again[0].data["item_id"], started[0].data["item_id"]);
        EXPECT_EQ(again[0].data["started_at_ms"], kStart + 250'000);
    }
}

TEST(QuietTracker, IgnoresTheEventsOfQuietItemsThemselves)
{
    auto quiet = watching_turn();
    ASSERT_EQ(detect_quiet_turns(quiet, kStart + 90'000, nothing_settled).size(), 1U);
    Json const own = engine_quiet_item("quiet-x", "completed", kStart);
    EXPECT_FALSE(observe_engine_event(quiet, "item/completed", "t1", "turn-1", own, kStart + 95'000));
    EXPECT_TRUE(quiet.at("t1").quiet_item_id) << "an engineQuiet event closed the item";
    EXPECT_EQ(quiet.at("t1").last_activity_ms, kStart) << "an engineQuiet event counted as activity";
}

TEST(QuietTracker, NeverShowsQuietWhileAWorkItemIsOpen)
{
    struct Case {
        std::string_view type;
        bool blocks;
    } const cases[] = {{"commandExecution", true}, {"mcpToolCall", true}, {"agentMessage", false},
                       {"userMessage", false},     {"", false}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type);
        auto quiet = watching_turn();
        EXPECT_FALSE(observe_engine_event(quiet, "item/started", "t1", "turn-1", item("i1", c.type), kStart));
        EXPECT_EQ(detect_quiet_turns(quiet, kStart + 3'600'000, nothing_settled).empty(), c.blocks);
        if (!c.blocks)
            continue;
        // Once the item completes, the silence that follows counts.
        EXPECT_FALSE(observe_engine_event(quiet, "item/completed", "t1", "turn-1", item("i1", c.type), kStart + 10));
        EXPECT_EQ(detect_quiet_turns(quiet, kStart + 10 + 90'000, nothing_settled).size(), 1U);
    }
}

TEST(QuietTracker, WatchesOnlyTurnsItSawStart)
{
    QuietMap quiet;
    for (std::string_view method : {"item/started", "item/completed", "turn/completed", "item/agentMessage/delta"})
        EXPECT_FALSE(observe_engine_event(quiet, method, "t1", "turn-1", item("i1", "commandExecution"), kStart));
    EXPECT_FALSE(observe_engine_event(quiet, "turn/started", "t1", std::nullopt, Json::object(), kStart));
    EXPECT_TRUE(quiet.empty());

    // A new turn of the thread replaces the one watched before.
    quiet = watching_turn();
    EXPECT_FALSE(observe_engine_event(quiet, "item/started", "t1", "turn-1", item("i1", "commandExecution"), kStart));
    EXPECT_FALSE(observe_engine_event(quiet, "turn/started", "t1", "turn-2", Json::object(), kStart + 5));
    EXPECT_EQ(quiet.at("t1").turn_id, "turn-2");
    EXPECT_TRUE(quiet.at("t1").open_items.empty());
}

TEST(QuietTracker, ForgetsSettledTurnsAndAnnouncesTheRestInThreadOrder)
{
    QuietMap quiet;
    for (std::string_view thread : {"t3", "t1", "t2"})
        (void)observe_engine_event(quiet, "turn/started", thread, "turn-of-" + std::string(thread), Json::object(),
                                   kStart);
    std::vector<std::string> asked;
    auto const started = detect_quiet_turns(quiet, kStart + 90'000, [&](std::string_view thread, std::string_view turn) {
        asked.push_back(std::string(thread) + "/" + std::string(turn));
        return thread == "t2";
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"t1/turn-of-t1", "t2/turn-of-t2", "t3/turn-of-t3"}));
    EXPECT_FALSE(quiet.contains("t2"));
    ASSERT_EQ(started.size(), 2U);
    EXPECT_EQ(started[0].thread_id, "t1");
    EXPECT_EQ(started[1].thread_id, "t3");
}

}  // namespace
}  // namespace zolk::engine_quiet
