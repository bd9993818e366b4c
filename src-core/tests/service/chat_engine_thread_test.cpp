#include "service/sync/chat_engine_thread.hpp"

#include <gtest/gtest.h>

#include "harness/connection/engine_stop.hpp"
#include "history_store/history_fill.hpp"
#include "service_fixture.hpp"

namespace zolk::service {
namespace {

namespace step = zolk::testing::fake_step;
using zolk::testing::is_error;

Json turn(std::string const& id) { return Json{{"id", id}, {"status", "completed"}, {"items", Json::array()}}; }

Json thread_answer(std::string const& id, std::string const& cwd, Json turns, std::uint64_t before = 0)
{
    return Json{{"thread", {{"id", id}, {"cwd", cwd}, {"turns", std::move(turns)}, {"turnsBefore", before}}}};
}

Json index_answer(Json index) { return Json{{"thread", {{"turnIndex", std::move(index)}}}}; }

struct ChatEngineThread : testing::ServiceFixture {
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

    void add_thread(std::string const& thread)
    {
        harness->threads().register_thread(thread, folder.string());
    }

    // A chat whose stored history was read from `filled_from` with turn a completed and turn b in `b_state`.
    void store_history(std::string const& chat, std::string const& filled_from,
                       std::string const& b_state = "completed")
    {
        {
            auto lock = ZOLK_ASSERT_OK(service->store().lock());
            ZOLK_ASSERT_OK(lock->execute(kInsertChat, chat, "Chat", filled_from, "ready", 1));
        }
        std::vector<Json> const turns{Json{{"id", "a"}, {"engine_state", "completed"}},
                                      Json{{"id", "b"}, {"engine_state", b_state}}};
        ZOLK_ASSERT_OK(history_store::mark_history_filled(service->store(), chat, filled_from, {}, turns, 1));
    }

    // The whole thread and, for each position, a read from there on that starts at the turn the index names.
    void answer_reads(std::string const& thread, Json const& index)
    {
        Json turns = Json::array();
        for (auto const& entry : index)
            turns.push_back(turn(entry[0].get<std::string>()));
        for (std::size_t i = 1; i < turns.size(); ++i) {
            Json tail(turns.begin() + static_cast<long>(i), turns.end());
            scenario.rule({.method = "thread/read", .params = Json{{"threadId", thread}, {"fromTurn", i}},
                           .then = {step::reply(thread_answer(thread, folder.string(), std::move(tail), i))}});
        }
        scenario.rule({.method = "thread/read", .params = Json{{"threadId", thread}},
                       .then = {step::reply(thread_answer(thread, folder.string(), turns))}});
    }

    Result<Json> read(std::string chat, std::string thread)
    {
        return run(read_chat_engine_thread(service, std::move(chat), std::move(thread)));
    }

    // The params of the thread reads the engine received since `from`.
    std::string reads_since(std::size_t from)
    {
        Json reads = Json::array();
        std::size_t seen = 0;
        for (auto const& message : scenario.recorded_messages()) {
            if (json_string_member(message, "method") != "thread/read")
                continue;
            if (seen++ >= from)
                reads.push_back(message.value("params", Json()));
        }
        return compact_json(reads);
    }

    std::filesystem::path folder;
    std::shared_ptr<Service> service;
};

TEST_F(ChatEngineThread, AdapterEnginesAreReadFromTheFirstChangedTurn)
{
    {
        auto program = harness->connection().program();
        program.engine = "claude";
        harness->connection().set_program(std::move(program));
    }
    struct Case {
        std::string thread;
        Json index;        // the engine's turn index; null: the probe's answer has none
        int engine_from;   // 0: the whole thread was read
    };
    std::vector<Case> const cases{
        {"t-running", Json::array({{"a", "completed"}, {"b", "completed"}, {"c", "inProgress"}}), 2},
        {"t-changed", Json::array({{"a", "completed"}, {"b", "failed"}}), 1},
        {"t-same", Json::array({{"a", "completed"}, {"b", "completed"}}), 1},
        // A turn stored while it still ran is read again even when the engine reports the same state.
        {"t-stored-open", Json::array({{"a", "completed"}, {"b", "inProgress"}, {"c", "completed"}}), 1},
        {"t-first-new", Json::array({{"x", "completed"}, {"b", "completed"}}), 0},
        {"t-first-open", Json::array({{"a", "inProgress"}, {"b", "completed"}}), 0},
        {"t-one", Json::array({{"a", "completed"}}), 0},
        {"t-odd", Json::array({{"a", "completed"}, Json(5)}), 0},
        {"t-no-index", nullptr, 0},
    };
    for (auto const& c : cases) {
        add_thread(c.thread);
        scenario.rule({.method = "thread/read", .params = Json{{"threadId", c.thread}, {"turnIndex", true}},
                       .then = {step::reply(c.index.is_null() ? Json{{"thread", Json::object()}}
                                                               : index_answer(c.index))}});
        if (!c.index.is_null() && c.thread != "t-odd")
            answer_reads(c.thread, c.index);
        else
            answer_reads(c.thread, Json::array({{"a", "completed"}}));
    }
    scenario.write();
    service = ZOLK_ASSERT_OK(open());
    for (auto const& c : cases)
        store_history("chat-" + c.thread, c.thread, c.thread == "t-stored-open" ? "inProgress" : "completed");

    std::size_t before = 0;
    for (auto const& c : cases) {
        Json const thread = ZOLK_ASSERT_OK(read("chat-" + c.thread, c.thread));
        EXPECT_EQ(thread["engine_from"], c.engine_from) << c.thread;
        Json expected = Json::array({Json{{"threadId", c.thread}, {"turnIndex", true}}});
        if (c.engine_from == 0)
            expected.push_back(Json{{"includeTurns", true}, {"threadId", c.thread}});
        else
            expected.push_back(Json{{"fromTurn", c.engine_from}, {"includeTurns", true}, {"threadId", c.thread}});
        EXPECT_EQ(reads_since(before), compact_json(expected)) << c.thread;
        before += 2;
    }
}

TEST_F(ChatEngineThread, CodexAndChatsWithNothingStoredForTheThreadAreReadWhole)
{
    add_thread("t1");
    add_thread("t-new");
    answer_reads("t1", Json::array({{"a", "completed"}, {"b", "completed"}}));
    answer_reads("t-new", Json::array({{"a", "completed"}}));
    scenario.write();
    service = ZOLK_ASSERT_OK(open());
    store_history("c1", "t1");
    store_history("c-moved", "t-old");

    // Codex: no probe, whatever is stored.
    Json const whole = ZOLK_ASSERT_OK(read("c1", "t1"));
    EXPECT_EQ(whole["engine_turns"], 2);
    EXPECT_EQ(reads_since(0), R"([{"includeTurns":true,"threadId":"t1"}])");

    // An adapter engine with no stored history, or one read from another thread, has nothing to compare.
    {
        auto program = harness->connection().program();
        program.engine = "antigravity";
        harness->connection().set_program(std::move(program));
    }
    ZOLK_ASSERT_OK(read("c-none", "t-new"));
    ZOLK_ASSERT_OK(read("c-moved", "t-new"));
    EXPECT_EQ(reads_since(1), R"([{"includeTurns":true,"threadId":"t-new"},{"includeTurns":true,"threadId":"t-new"}])");
}

TEST_F(ChatEngineThread, AThreadThatIsNotTheProfilesIsRefusedBeforeTheEngineStarts)
{
    {
        auto program = harness->connection().program();
        program.engine = "claude";
        harness->connection().set_program(std::move(program));
    }
    scenario.write();
    service = ZOLK_ASSERT_OK(open());
    store_history("c1", "t-foreign");

    EXPECT_TRUE(is_error(read("c1", "t-foreign"), "thread_denied", 409,
                         "Esta conversación no pertenece al perfil de Zolk."));
    EXPECT_TRUE(scenario.launch_reports().empty());
}

}  // namespace
}  // namespace zolk::service
