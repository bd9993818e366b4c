#include "harness/threads/thread_read.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "settle_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;

namespace fs = std::filesystem;
using zolk::testing::is_error;

// An image record whose digest is the letter repeated.
Json image(char digit)
{
    return Json{{"sha256", std::string(64, digit)}, {"mime", "image/png"}, {"width", 1}, {"height", 1}};
}

Json seen_call(std::string const& id)
{
    return Json{{"type", "mcpToolCall"}, {"id", id}, {"server", "zolk_integrations"}, {"tool", "aviso_visto"},
                {"status", "completed"}};
}

Json turn(std::string const& id, Json items = Json::array())
{
    return Json{{"id", id}, {"status", "completed"}, {"items", std::move(items)}};
}

Json thread_answer(std::string const& id, Json cwd, Json turns, Json turns_before = nullptr)
{
    Json thread{{"id", id}, {"turns", std::move(turns)}};
    if (!cwd.is_null())
        thread["cwd"] = std::move(cwd);
    if (!turns_before.is_null())
        thread["turnsBefore"] = std::move(turns_before);
    return Json{{"thread", std::move(thread)}};
}

struct ThreadRead : testing::SettleFixture {
    Result<Json> read(std::string thread_id, std::uint64_t from_turn = 0, std::optional<std::string> anchor = {})
    {
        return run(read_engine_thread(harness, std::move(thread_id), from_turn, std::move(anchor)));
    }
    void write_file(fs::path const& path, Json const& value)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << compact_json(value);
    }
};

TEST_F(ThreadRead, WholeReadFillsRecordedToolDetailsAndImagesAndCountsTheEngineOffset)
{
    create(testing::settle_settings());
    std::string const folder = add_thread("t1");
    Json items = Json::array(
        {Json{{"type", "userMessage"}, {"id", "i1"}, {"content", Json::array({{{"type", "text"}, {"text", "hola"}}})}},
         seen_call("i2"), seen_call("i3"), Json{{"type", "agentMessage"}, {"id", "i4"}, {"text", "listo"}},
         Json{{"type", "agentMessage"}, {"id", "i5"}, {"text", "propia"}, {"images", Json::array({image('c')})}}});
    scenario.on("thread/read", {step::reply(thread_answer("t1", folder + "//", Json::array({turn("turn-1", items)}),
                                                          2))});
    fs::path const home = core_dir() / "codex";
    write_file(home / "tool-steps" / "t1.json",
               Json::array({Json{{"tool", "aviso_visto"}, {"turn", "turn-1"}, {"wire", "1"},
                                 {"view", {{"arguments", {{"motivo", "visto"}}}}}}}));
    write_file(home / "tool-images" / "t1" / "items.json",
               Json{{"i4", Json::array({image('a')})}, {"i5", Json::array({image('b')})}});

    scenario.write();

    // The Codex engine is never asked for a page, whatever the caller passes.
    auto const history = ZOLK_ASSERT_OK(read("t1", 5, "turn-1"));
    EXPECT_EQ(compact_json(Json(sent("thread/read"))), R"([{"includeTurns":true,"threadId":"t1"}])");
    EXPECT_EQ(history["engine_from"], 2);
    EXPECT_EQ(history["engine_turns"], 3);
    EXPECT_EQ(history["source"], "codex");

    // The first seen call takes the one recorded step; the second has none and stays without details.
    EXPECT_EQ(history["activity"][0]["seen"]["reason"], "visto");
    EXPECT_EQ(history["activity"][1]["seen"]["reason"], "");
    // Stored images fill an item without any; an item's own images stay.
    EXPECT_EQ(history["messages"][1]["images"][0]["sha256"], std::string(64, 'a'));
    EXPECT_EQ(history["messages"][2]["images"][0]["sha256"], std::string(64, 'c'));
}

TEST_F(ThreadRead, AdapterEnginesAreReadFromTheAnchorOnUnlessTheThreadMoved)
{
    create(testing::settle_settings());
    {
        auto program = harness->connection().program();
        program.engine = "claude";
        harness->connection().set_program(std::move(program));
    }
    std::string const folder = add_thread("t-same");
    add_thread("t-moved");
    add_thread("t-flat");
    add_thread("t-odd");
    auto page = [&](std::string const& id) { return Json{{"threadId", id}, {"fromTurn", 3}}; };
    scenario
        .rule({.method = "thread/read", .params = page("t-same"),
               .then = {step::reply(thread_answer("t-same", folder, Json::array({turn("a3"), turn("a4")}), 3))}})
        .rule({.method = "thread/read", .params = page("t-moved"),
               .then = {step::reply(thread_answer("t-moved", folder, Json::array({turn("x")}), 3))}})
        .rule({.method = "thread/read", .params = Json{{"threadId", "t-moved"}},
               .then = {step::reply(thread_answer("t-moved", folder, Json::array({turn("a0"), turn("a1")})))}})
        .rule({.method = "thread/read", .params = page("t-flat"),
               .then = {step::reply(thread_answer("t-flat", folder, Json::array({turn("x")}), 0))}})
        .rule({.method = "thread/read", .params = Json{{"threadId", "t-odd"}},
               .then = {step::reply(thread_answer("t-odd", folder, Json::array({turn("a0")}), "3"))}});
    scenario.write();

    struct Case {
        std::string thread;
        std::uint64_t from;
        std::optional<std::string> anchor;
        int engine_from;
        int engine_turns;
        std::string reads;  // the thread/read params the engine received
    };
    std::vector<Case> const cases{
        {"t-same", 3, "a3", 3, 5, R"([{"fromTurn":3,"includeTurns":true,"threadId":"t-same"}])"},
        {"t-moved", 3, "a3", 0, 2,
         R"([{"fromTurn":3,"includeTurns":true,"threadId":"t-moved"},{"includeTurns":true,"threadId":"t-moved"}])"},
        {"t-flat", 3, "a3", 0, 1, R"([{"fromTurn":3,"includeTurns":true,"threadId":"t-flat"}])"},
        // Without an anchor the read is whole; a turnsBefore that is no unsigned integer counts as 0.
        {"t-odd", 3, std::nullopt, 0, 1, R"([{"includeTurns":true,"threadId":"t-odd"}])"},
    };
    for (auto const& c : cases) {
        auto const before = sent("thread/read").size();
        auto const history = ZOLK_ASSERT_OK(read(c.thread, c.from, c.anchor));
        EXPECT_EQ(history["engine_from"], c.engine_from) << c.thread;
        EXPECT_EQ(history["engine_turns"], c.engine_turns) << c.thread;
        auto const reads = sent("thread/read");
        EXPECT_EQ(compact_json(Json(std::vector<Json>(reads.begin() + static_cast<long>(before), reads.end()))),
                  c.reads)
            << c.thread;
    }
}

TEST_F(ThreadRead, TheEngineMustShowTheThreadInItsRecordedFolder)
{
    create(testing::settle_settings());
    EXPECT_TRUE(is_error(read("t-unknown"), "thread_denied", 409, "Esta conversación no pertenece al perfil de Zolk."));
    EXPECT_TRUE(scenario.launch_reports().empty());  // refused before the engine is started

    std::string const folder = add_thread("t-link");
    add_thread("t-other", "other");
    fs::create_directory_symlink(folder, dir.path() / "link");
    std::string const gone = (dir.path() / "gone").string();
    harness->threads().register_thread("t-gone", gone);  // a folder that no longer exists
    for (auto const* id : {"t-no-cwd", "t-wrong-id", "t-no-turns"})
        harness->threads().register_thread(id, folder);
    struct Case {
        std::string thread;
        Json answer;
        std::string refusal;  // empty when the read is accepted
    };
    std::vector<Case> const cases{
        {"t-link", thread_answer("t-link", (dir.path() / "link").string() + "/", Json::array()), ""},
        {"t-gone", thread_answer("t-gone", gone + "/", Json::array()), ""},
        {"t-other", thread_answer("t-other", folder, Json::array()), "thread_mismatch"},
        {"t-no-cwd", thread_answer("t-no-cwd", nullptr, Json::array()), "thread_mismatch"},
        {"t-wrong-id", thread_answer("t-link", folder, Json::array()), "thread_mismatch"},
        {"t-no-turns", thread_answer("t-no-turns", folder, "none"), "invalid_thread_response"},
    };
    for (auto const& c : cases)
        scenario.rule({.method = "thread/read", .params = Json{{"threadId", c.thread}}, .then = {step::reply(c.answer)}});
    connect();
    for (auto const& c : cases) {
        auto const history = read(c.thread);
        if (c.refusal.empty())
            EXPECT_TRUE(history.has_value()) << c.thread << ": " << history.error();
        else
            EXPECT_TRUE(is_error(history, c.refusal, 409, kGenericErrorMessage)) << c.thread;
    }
}

}  // namespace
}  // namespace zolk::harness
