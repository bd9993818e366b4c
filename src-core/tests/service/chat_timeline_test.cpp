#include "service/views/chat_timeline.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "async/async_mutex.hpp"
#include "harness/connection/engine_stop.hpp"
#include "harness/journal/event_log.hpp"
#include "history_store/history_fill.hpp"
#include "service/send/inflight_keys.hpp"
#include "service_fixture.hpp"
#include "update/update_gate.hpp"

namespace zolk::service {
namespace {

namespace step = zolk::testing::fake_step;
using zolk::testing::is_error;

std::string turn_id(int n) { return testing::numbered_turn_id(n); }

struct ChatTimeline : testing::ServiceFixture {
    void SetUp() override
    {
        create();
        folder = dir.path() / "workspaces" / "ws";
        std::filesystem::create_directories(folder);
        folder = std::filesystem::canonical(folder);
    }

    void TearDown() override
    {
        if (harness)
            run(harness::stop_engine(*harness));
    }

    void open_now()
    {
        scenario.write();
        service = ZOLK_ASSERT_OK(open());
    }

    void exec(std::string_view sql, auto const&... args)
    {
        auto lock = ZOLK_ASSERT_OK(service->store().lock());
        ZOLK_ASSERT_OK(lock->execute(sql, args...));
    }

    void add_thread(std::string const& thread)
    {
        harness->threads().register_thread(thread, folder.string());
    }

    void store_turns(std::string const& chat, std::string const& thread, int count)
    {
        testing::store_answered_turns(*service, chat, thread, count);
    }

    Json event(std::string const& thread, std::string const& turn, std::string const& method, Json data)
    {
        auto const generation = harness->operations().connection();
        return harness::record_harness_event(*harness, harness::NewHarnessEvent{.method = method,
                                                                                .thread_id = thread,
                                                                                .turn_id = turn,
                                                                                .data = std::move(data),
                                                                                .generation = generation},
                                             harness::LiveItems::Skip);
    }

    Result<Json> page(std::string chat, std::optional<std::uint64_t> turns,
                      std::optional<std::vector<std::string>> turn_ids = std::nullopt)
    {
        return run(chat_timeline_page(service, ChatTimelineShared{.cache = cache, .route_lock = route_lock},
                                      TimelinePageRequest{.chat_id = std::move(chat),
                                                          .turns = turns,
                                                          .turn_ids = std::move(turn_ids)}));
    }

    // The "chat.read" lines written so far, oldest first.
    std::vector<Json> timing_lines() const
    {
        std::vector<Json> lines;
        std::istringstream text(debug_log_text());
        for (std::string line; std::getline(text, line);) {
            auto parsed = parse_json(line);
            if (parsed && json_string_member(*parsed, "event") == "chat.read")
                lines.push_back(std::move(*parsed));
        }
        return lines;
    }

    static std::vector<std::string> keys_of(Json const& object)
    {
        std::vector<std::string> keys;
        for (auto const& [key, value] : object.items())
            keys.push_back(key);
        return keys;
    }

    static bool has_item(Json const& entries, std::string const& item_id)
    {
        for (auto const& entry : entries)
            if (entry.value("item_id", "") == item_id)
                return true;
        return false;
    }

    std::size_t thread_reads() const
    {
        std::size_t reads = 0;
        for (auto const& message : scenario.recorded_messages())
            reads += json_string_member(message, "method") == "thread/read";
        return reads;
    }

    std::filesystem::path folder;
    std::shared_ptr<Service> service;
    TimelinePageCache cache;
    async::AsyncMutex route_lock;
};

TEST_F(ChatTimeline, ServesTheNewestStoredTurnsAndLeavesOutLiveEventsOfStoredTurnsOffThePage)
{
    open_now();
    store_turns("c1", "t1", 200);
    // Live events: an answer streaming in a turn the store does not hold yet, and a late item of an old stored
    // turn that is not on the page.
    event("t1", "turn-live", "item/started", Json{{"item_id", "live-a"}, {"type", "agentMessage"}, {"text", ""}});
    event("t1", "turn-live", "item/agentMessage/delta", Json{{"item_id", "live-a"}, {"delta", "Voy "}});
    event("t1", "turn-live", "item/agentMessage/delta", Json{{"item_id", "live-a"}, {"delta", "por ello."}});
    event("t1", turn_id(3), "item/completed", Json{{"item_id", "late"}, {"type", "agentMessage"}, {"text", "x"}});
    Json const newest = event("other-thread", "x", "item/started", Json{{"item_id", "elsewhere"}});

    Json const answer = ZOLK_ASSERT_OK(page("c1", 30));
    EXPECT_EQ(answer["history_source"], "codex");
    EXPECT_EQ(answer["history_confirmed"], true);
    // The sync folds the live turn's items into the stored history first, so it is the page's newest turn (one
    // with items and no turn entry yet).
    EXPECT_EQ(compact_json(answer["history_page"]), R"({"before":"turn-171","has_more":true,"turns":30})");
    ASSERT_EQ(answer["native_turns"].size(), 29u);
    EXPECT_EQ(answer["native_turns"].front()["id"], "turn-171");
    EXPECT_EQ(answer["native_timeline"].size(), 59u);
    EXPECT_TRUE(has_item(answer["native_timeline"], "live-a"));
    EXPECT_FALSE(has_item(answer["native_timeline"], "late"));
    ASSERT_EQ(answer["messages"].size(), 59u);
    EXPECT_EQ(answer["messages"].back()["body"], "Voy por ello.");
    EXPECT_EQ(answer["messages"].back()["role"], "assistant");
    EXPECT_GE(answer["timeline_cursor"].get<std::uint64_t>(), newest["id"].get<std::uint64_t>());
    EXPECT_EQ(answer["pending_approvals"], Json::array());
    EXPECT_EQ(answer["background_tasks"], Json::array());
    EXPECT_EQ(answer["superseded_turns"], Json::array());

    // The named turns are read exactly; the whole history when neither is given.
    Json const named = ZOLK_ASSERT_OK(page("c1", std::nullopt, std::vector<std::string>{turn_id(3), turn_id(7)}));
    EXPECT_EQ(named["native_turns"].size(), 2u);
    EXPECT_TRUE(has_item(named["native_timeline"], "late"));
    Json const whole = ZOLK_ASSERT_OK(page("c1", std::nullopt));
    EXPECT_EQ(whole["native_turns"].size(), 200u);
    EXPECT_FALSE(whole.contains("history_page"));
    EXPECT_TRUE(has_item(whole["native_timeline"], "late"));
    EXPECT_EQ(thread_reads(), 0u);
}

TEST_F(ChatTimeline, AChatThatDoesNotExistIsRefusedBeforeAnySyncOrEngineRead)
{
    open_now();
    EXPECT_TRUE(is_error(page("missing", 30), "not_found", 404, "Este chat no existe."));
    EXPECT_TRUE(scenario.launch_reports().empty());
    EXPECT_TRUE(timing_lines().empty());
    EXPECT_TRUE(cache.entries.lock()->empty());
}

TEST_F(ChatTimeline, AChatWithoutAThreadShowsTheStoreUnlessItHasStoredHistory)
{
    open_now();
    exec(kInsertChat, "local", "Chat", nullptr, "ready", 1);
    exec("INSERT INTO desktop_messages(id,chat_id,role,body,origin,created_at) VALUES('m1','local','user','hola','Zolk',1)");
    Json const local = ZOLK_ASSERT_OK(page("local", 30));
    EXPECT_EQ(local["history_source"], "pending_local_input");
    EXPECT_EQ(local["history_confirmed"], false);
    ASSERT_EQ(local["messages"].size(), 1u);
    EXPECT_EQ(local["messages"][0]["body"], "hola");

    store_turns("imported", "t-gone", 3);
    exec("UPDATE desktop_chats SET thread_id=NULL WHERE id='imported'");
    Json const imported = ZOLK_ASSERT_OK(page("imported", 30));
    EXPECT_EQ(imported["history_source"], "codex");
    EXPECT_EQ(imported["native_turns"].size(), 3u);
}

TEST_F(ChatTimeline, RepeatedReadsAreServedFromTheCacheWithTheirLiveStateRefreshed)
{
    open_now();
    store_turns("c1", "t1", 40);
    Json const built = ZOLK_ASSERT_OK(page("c1", 30));

    // A parked turn and an event on another thread change nothing the key covers: the copy is refreshed.
    std::ofstream(core_dir() / "limit-waits.json")
        << R"({"waits":[{"chat_id":"c1","thread_id":"t1","turn_id":"turn-039","engine":"codex","resets_at":99,"since":1}]})";
    Json const elsewhere = event("other", "x", "item/started", Json{{"item_id", "y"}});
    Json const kept = ZOLK_ASSERT_OK(page("c1", 30));
    EXPECT_EQ(kept["native_timeline"], built["native_timeline"]);
    EXPECT_EQ(compact_json(kept["limit_wait"]),
              R"({"engine":"codex","reason":"","turn_id":"turn-039","until":99})");
    EXPECT_FALSE(built.contains("limit_wait"));
    EXPECT_EQ(kept["timeline_cursor"], elsewhere["id"]);
    EXPECT_FALSE(cache.entries.lock()->begin()->second.page.contains("limit_wait"));

    auto lines = timing_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(keys_of(lines[0]),
              (std::vector<std::string>{"base_ms", "decorate_ms", "decorate_pages", "event", "events", "kept",
                                        "level", "lock_ms", "ms", "native_ms", "overlay_ms", "pages", "source",
                                        "store_ms", "sync_ms", "t", "timeline"}));
    EXPECT_EQ(lines[0]["kept"], false);
    EXPECT_EQ(lines[0]["source"], "core");
    EXPECT_EQ(lines[0]["level"], "info");
    EXPECT_EQ(lines[0]["timeline"], 60);
    EXPECT_EQ(keys_of(lines[1]), (std::vector<std::string>{"event", "kept", "level", "ms", "pages", "source", "t"}));
    EXPECT_EQ(lines[1]["kept"], true);

    // Each of these makes the next read build the page again.
    std::optional<InflightGuard> guard;
    struct Change {
        std::string what;
        std::function<void()> apply;
    };
    std::vector<Change> const changes{
        {"an event on the chat's thread", [&] { (void)event("t1", "turn-x", "zolk/note", Json::object()); }},
        {"a change of the stored chat", [&] { exec("UPDATE desktop_chats SET name='Otro' WHERE id='c1'"); }},
        {"ten seconds", [&] { cache.entries.lock()->begin()->second.stored_at -= std::chrono::seconds(10); }},
        {"a send being prepared", [&] { guard.emplace(claim_inflight_key(service->inflight_keys(), "c1")); }},
    };
    for (auto const& change : changes) {
        change.apply();
        ZOLK_ASSERT_OK(page("c1", 30));
        EXPECT_EQ(timing_lines().back()["kept"], false) << change.what;
        guard.reset();
        ZOLK_ASSERT_OK(page("c1", 30));
        EXPECT_EQ(timing_lines().back()["kept"], true) << change.what;
    }

    // Other turn counts are kept apart; named turns and whole histories are never kept.
    ZOLK_ASSERT_OK(page("c1", 1));
    ZOLK_ASSERT_OK(page("c1", std::nullopt, std::vector<std::string>{"turn-001"}));
    ZOLK_ASSERT_OK(page("c1", std::nullopt));
    EXPECT_EQ(cache.entries.lock()->size(), 2u);
    ZOLK_ASSERT_OK(page("c1", std::nullopt, std::vector<std::string>{"turn-001"}));
    EXPECT_EQ(timing_lines().back()["kept"], false);
    *service->update_gate().applying.lock() = true;
    Json const updating = ZOLK_ASSERT_OK(page("c1", 30));
    EXPECT_EQ(updating["history_source"], "pending_local_input");
    EXPECT_EQ(timing_lines().back()["kept"], false);
}

TEST_F(ChatTimeline, StoringASeventeenthKeyEvictsExactlyOneEntry)
{
    open_now();
    store_turns("c1", "t1", 2);
    for (std::uint64_t turns = 1; turns <= kTimelinePageCapacity; ++turns)
        ZOLK_ASSERT_OK(page("c1", turns));
    EXPECT_EQ(cache.entries.lock()->size(), kTimelinePageCapacity);

    // A present key is replaced without eviction.
    cache.entries.lock()->begin()->second.stored_at -= std::chrono::seconds(10);
    ZOLK_ASSERT_OK(page("c1", 1));
    EXPECT_EQ(cache.entries.lock()->size(), kTimelinePageCapacity);

    ZOLK_ASSERT_OK(page("c1", kTimelinePageCapacity + 1));
    auto entries = cache.entries.lock();
    EXPECT_EQ(entries->size(), kTimelinePageCapacity);
    EXPECT_FALSE(entries->contains(TimelinePageCache::Key{"c1", 1}));
    EXPECT_TRUE(entries->contains(TimelinePageCache::Key{"c1", kTimelinePageCapacity + 1}));
}

Json engine_thread(std::string const& id, std::string const& cwd)
{
    Json const user{{"type", "userMessage"}, {"id", "i1"}, {"content", Json::array({{{"type", "text"}, {"text", "hola"}}})}};
    Json const answer{{"type", "agentMessage"}, {"id", "i2"}, {"text", "listo"}};
    Json turns = Json::array({Json{{"id", "e1"}, {"status", "completed"}, {"items", Json::array({user, answer})}},
                              Json{{"id", "e2"}, {"status", "interrupted"}, {"items", Json::array()}}});
    return Json{{"thread", {{"id", id}, {"cwd", cwd}, {"turns", std::move(turns)}}}};
}

TEST_F(ChatTimeline, AStoredHistoryThatIsMissingOrStaleIsRefilledFromTheEngine)
{
    add_thread("t1");
    scenario.rule({.method = "thread/read", .params = Json{{"threadId", "t1"}},
                   .then = {step::reply(engine_thread("t1", folder.string()))}});
    add_thread("t-broken");
    scenario.rule({.method = "thread/read", .params = Json{{"threadId", "t-broken"}},
                   .then = {step::error(-32000, "no such thread")}});
    open_now();
    exec(kInsertChat, "c1", "Chat", "t1", "ready", 1);
    exec(kInsertChat, "c2", "Chat", "t-broken", "ready", 1);

    Json const filled = ZOLK_ASSERT_OK(page("c1", 30));
    EXPECT_EQ(filled["history_source"], "codex");
    ASSERT_EQ(filled["native_turns"].size(), 2u);
    EXPECT_EQ(filled["native_turns"][0]["engine_state"], "completed");
    EXPECT_EQ(filled["native_turns"][1]["engine_state"], "interrupted");
    ASSERT_EQ(filled["messages"].size(), 2u);
    EXPECT_EQ(filled["messages"][1]["text"], "listo");
    EXPECT_EQ(thread_reads(), 1u);

    // Current now: the next build asks the engine nothing; marked stale, it is read once more.
    ZOLK_ASSERT_OK(page("c1", 5));
    EXPECT_EQ(thread_reads(), 1u);
    exec("UPDATE zolk_history_chats SET stale=1 WHERE chat_id='c1'");
    ZOLK_ASSERT_OK(page("c1", 5));
    EXPECT_EQ(thread_reads(), 2u);

    // A failed read leaves a chat without stored history on the live projection, with the read's error.
    Json const broken = ZOLK_ASSERT_OK(page("c2", 30));
    EXPECT_EQ(broken["history_source"], "native_stream_projection");
    EXPECT_EQ(broken["history_confirmed"], false);
    EXPECT_FALSE(broken["history_error_code"].get<std::string>().empty());
    EXPECT_FALSE(broken["history_notice"].get<std::string>().empty());
}

TEST_F(ChatTimeline, ARecordReadWithoutMessagesGetsTheStoredMessagesWhenTheHistoryIsNotServedAfterAll)
{
    add_thread("t1");
    scenario.rule({.method = "thread/read", .params = Json{{"threadId", "t1"}},
                   .then = {step::sleep_ms(800), step::error(-32000, "ocupado")}});
    open_now();
    store_turns("c1", "t1", 2);
    exec("INSERT INTO desktop_messages(id,chat_id,role,body,origin,created_at) VALUES('m1','c1','user','hola','Zolk',1)");

    // A send of the chat is being prepared, so the call waits for the route lock after its first look at the
    // stored history (current then); meanwhile the history goes stale, and while the store phase reads the engine
    // an update begins.
    auto const claim = claim_inflight_key(service->inflight_keys(), "c1");
    auto held = route_lock.try_lock();
    ASSERT_TRUE(held);
    auto answer = boost::asio::co_spawn(
        runtime->executor(),
        chat_timeline_page(service, ChatTimelineShared{.cache = cache, .route_lock = route_lock},
                           TimelinePageRequest{.chat_id = "c1", .turns = 30}),
        boost::asio::use_future);
    while (route_lock.waiter_count() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    exec("UPDATE zolk_history_chats SET stale=1 WHERE chat_id='c1'");
    held.reset();
    while (thread_reads() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    *service->update_gate().applying.lock() = true;

    Json const shown = ZOLK_ASSERT_OK(answer.get());
    EXPECT_EQ(shown["history_source"], "pending_local_input");
    ASSERT_EQ(shown["messages"].size(), 1u);
    EXPECT_EQ(shown["messages"][0]["body"], "hola");
}

}  // namespace
}  // namespace zolk::service
