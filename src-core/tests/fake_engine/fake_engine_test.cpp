#include <csignal>
#include <fstream>
#include <map>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "fake_engine/engine_child.hpp"
#include "foundation/json.hpp"
#include "support/fake_engine.hpp"
#include "support/temp_dir.hpp"

namespace zolk::fake_engine {
namespace {

namespace step = testing::fake_step;
using testing::FakeEngineScenario;

class FakeEngine : public ::testing::Test {
protected:
    [[nodiscard]] std::filesystem::path home() const { return m_dir / "codex"; }
    // A fixed environment, as the harness gives its engine.
    [[nodiscard]] std::vector<std::string> environment() const
    {
        return {"CODEX_HOME=" + home().string(), "LANG=C.UTF-8"};
    }
    [[nodiscard]] std::unique_ptr<EngineChild> start(FakeEngineScenario const& scenario) const
    {
        scenario.write();
        return std::make_unique<EngineChild>(engine_arguments(), environment());
    }

    testing::TempDir m_dir;
};

Json next_message(EngineChild& engine)
{
    auto line = engine.read_line();
    if (!line) {
        ADD_FAILURE() << "the fake engine's output ended";
        return nullptr;
    }
    Json message = Json::parse(*line, nullptr, false);
    EXPECT_FALSE(message.is_discarded()) << *line;
    return message;
}

::testing::AssertionResult exited_with(int status, int code)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == code)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "wait status " << status << ", expected exit code " << code;
}

TEST_F(FakeEngine, AnswersTheHandshakeFromItsHomeAndRecordsEveryLineInOrder)
{
    FakeEngineScenario scenario(home());
    auto engine = start(scenario);
    std::vector<std::string> const sent = {
        R"({"id":1,"method":"initialize","params":{"capabilities":{"experimentalApi":true},"clientInfo":{"name":"zolk","title":"Zolk","version":"0.2.0"}}})",
        R"({"method":"initialized","params":{}})",
        R"({"id":2,"method":"config/read","params":{"includeLayers":false}})",
        R"({"id":3,"method":"config/read","params":{"cwd":"/w","includeLayers":true}})",
        "not json, recorded all the same",
    };
    for (auto const& line : sent)
        engine->send(line);
    engine->close_stdin();

    Json const initialize = next_message(*engine);
    EXPECT_TRUE(json_strict_equal(initialize["id"], 1));
    EXPECT_TRUE(json_strict_equal(initialize["result"]["codexHome"], home().string()));
    Json const policy = Json::parse(R"({"agents":{"enabled":false},"approval_policy":"never",
        "features":{"apps":false,"plugins":false},"sandbox_mode":"danger-full-access","web_search":"live"})");
    for (auto [id, layers] : {std::pair {2, Json(nullptr)}, std::pair {3, Json::array()}}) {
        Json const config = next_message(*engine);
        EXPECT_TRUE(json_strict_equal(config["id"], id));
        EXPECT_TRUE(json_strict_equal(config["result"]["config"], policy)) << config;
        EXPECT_TRUE(json_strict_equal(config["result"]["layers"], layers)) << config;
    }
    EXPECT_EQ(engine->read_line(), std::nullopt) << "a notification or a bad line got an answer";
    EXPECT_TRUE(exited_with(engine->wait(), 0));

    EXPECT_EQ(scenario.recorded_lines(), sent);
    auto const reports = scenario.launch_reports();
    ASSERT_EQ(reports.size(), 1u);
    std::vector<std::string> argv {testing::fake_engine_path().string()};
    for (auto const& argument : engine_arguments())
        argv.push_back(argument);
    EXPECT_TRUE(json_strict_equal(reports[0]["argv"], argv)) << reports[0]["argv"];
    EXPECT_TRUE(json_strict_equal(reports[0]["env"], {{"CODEX_HOME", home().string()}, {"LANG", "C.UTF-8"}}));
}

TEST_F(FakeEngine, AnswersByTheFirstRuleWhoseMethodParamsAndCountMatch)
{
    FakeEngineScenario scenario(home());
    scenario.rule({.method = "model/list",
                   .params = Json {{"cursor", nullptr}},
                   .then = {step::reply({{"data", {{{"model", "a"}}}}, {"nextCursor", "p2"}})}})
        .rule({.method = "model/list", .params = Json {{"cursor", "p2"}}, .then = {step::reply({{"data", Json::array()}})}})
        .rule({.method = "account/read", .nth = 1, .then = {step::reply({{"account", nullptr}})}})
        .on("account/read", {step::reply({{"account", {{"type", "chatgpt"}}}})})
        .on("thread/start", {step::reply({{"cwd", "/elsewhere"}})})
        .on("turn/start", {})
        .on("thread/read", {step::error(-32003, "no such thread"), step::notify("after/error")});
    auto engine = start(scenario);

    struct Case {
        std::string request;
        std::vector<std::string> output;  // none: the request stays unanswered
    };
    Case const cases[] = {
        {R"({"id":1,"method":"model/list","params":{"cursor":null,"includeHidden":false,"limit":100}})",
         {R"({"id":1,"result":{"data":[{"model":"a"}],"nextCursor":"p2"}})"}},
        {R"({"id":2,"method":"model/list","params":{"cursor":"p2","limit":100}})", {R"({"id":2,"result":{"data":[]}})"}},
        // A pattern's null needs a null: a missing cursor matches no rule, and the method has no default.
        {R"({"id":3,"method":"model/list","params":{}})",
         {R"({"error":{"code":-32601,"message":"Method not found: model/list"},"id":3})"}},
        {R"({"id":4,"method":"account/read","params":{"refreshToken":false}})", {R"({"id":4,"result":{"account":null}})"}},
        {R"({"id":5,"method":"account/read","params":{"refreshToken":false}})",
         {R"({"id":5,"result":{"account":{"type":"chatgpt"}}})"}},
        {R"({"id":6,"method":"thread/start","params":{"cwd":"/w"}})", {R"({"id":6,"result":{"cwd":"/elsewhere"}})"}},
        {R"({"id":7,"method":"turn/start","params":{}})", {}},
        {R"({"id":8,"method":"thread/read","params":{}})",
         {R"({"error":{"code":-32003,"message":"no such thread"},"id":8})", R"({"method":"after/error","params":{}})"}},
        {R"({"id":9,"method":"Initialize","params":{}})",
         {R"({"error":{"code":-32601,"message":"Method not found: Initialize"},"id":9})"}},
    };
    for (auto const& c : cases)
        engine->send(c.request);
    engine->close_stdin();
    for (auto const& c : cases) {
        for (auto const& expected : c.output)
            EXPECT_EQ(engine->read_line(), expected + "\n") << c.request;
    }
    EXPECT_EQ(engine->read_line(), std::nullopt);
}

TEST_F(FakeEngine, SendsServerRequestsWithTheirOwnIdsAndReactsToTheirAnswers)
{
    FakeEngineScenario scenario(home());
    scenario
        .on_start({step::notify("thread/started", {{"thread", {{"id", "t1"}}}}),
                   step::request("srv-1", "item/tool/requestUserInput"),
                   step::request(90, "item/commandExecution/requestApproval", {{"threadId", "t1"}, {"turnId", "u1"}})})
        .rule({.answer_to = "srv-1", .then = {step::notify("answer/seen")}});
    auto engine = start(scenario);

    EXPECT_EQ(engine->read_line(), R"({"method":"thread/started","params":{"thread":{"id":"t1"}}})" "\n");
    EXPECT_EQ(engine->read_line(), R"({"id":"srv-1","method":"item/tool/requestUserInput","params":{}})" "\n");
    EXPECT_EQ(engine->read_line(),
              R"({"id":90,"method":"item/commandExecution/requestApproval","params":{"threadId":"t1","turnId":"u1"}})"
              "\n");
    engine->send(R"({"error":{"code":-32601,"message":"This request is not enabled by Zolk"},"id":"srv-1"})");
    EXPECT_EQ(engine->read_line(), R"({"method":"answer/seen","params":{}})" "\n");
    engine->send(R"({"id":90,"result":{"decision":"decline"}})");
    engine->close_stdin();
    EXPECT_EQ(engine->read_line(), std::nullopt);
}

TEST_F(FakeEngine, RunsBackgroundStepsWhileItGoesOnAnswering)
{
    FakeEngineScenario scenario(home());
    // The turn's start is answered at once and its notifications come later, from the background, while a read
    // sent in the meantime is answered without waiting for them.
    scenario
        .rule({.method = "turn/start",
               .then = {step::reply({{"turn", {{"id", "u1"}}}}),
                        step::background({step::sleep_ms(1500), step::notify("turn/completed", {{"turnId", "u1"}})})}})
        .rule({.method = "thread/read", .then = {step::reply({{"thread", {{"id", "t1"}}}})}});
    auto engine = start(scenario);

    engine->send(R"({"id":1,"method":"turn/start","params":{}})");
    EXPECT_EQ(engine->read_line(), R"({"id":1,"result":{"turn":{"id":"u1"}}})" "\n");
    engine->send(R"({"id":2,"method":"thread/read","params":{}})");
    EXPECT_EQ(engine->read_line(), R"({"id":2,"result":{"thread":{"id":"t1"}}})" "\n");
    EXPECT_EQ(engine->read_line(), R"({"method":"turn/completed","params":{"turnId":"u1"}})" "\n");
    engine->close_stdin();
    EXPECT_EQ(engine->read_line(), std::nullopt);
}

TEST_F(FakeEngine, WritesALineLargerThanTheFrameLimitThenGoesOn)
{
    FakeEngineScenario scenario(home());
    scenario.on("thread/read", {step::huge_line(70'000'000, 7), step::reply({{"after", true}})});
    auto engine = start(scenario);
    engine->send(R"({"id":7,"method":"thread/read","params":{}})");

    auto const huge = engine->measure_line(24);
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(huge->length, 70'000'000u);
    EXPECT_EQ(huge->head, R"({"id":7,"result":"xxxxxx)");
    EXPECT_EQ(huge->tail, "\"}");
    EXPECT_TRUE(huge->ended);
    EXPECT_EQ(engine->read_line(), R"({"id":7,"result":{"after":true}})" "\n");
}

TEST_F(FakeEngine, WritesOddBytesOnBothStreams)
{
    std::string const broken = "\xff\xfe not UTF-8\n";
    FakeEngineScenario scenario(home());
    scenario.on_start({step::to_stderr(broken), step::stderr_flood(1'000'000), step::raw("not json\n"),
                       step::raw("{} {}\r\n")});
    auto engine = start(scenario);

    EXPECT_EQ(engine->read_line(), "not json\n");
    EXPECT_EQ(engine->read_line(), "{} {}\r\n");
    engine->close_stdin();
    EXPECT_EQ(engine->read_line(), std::nullopt);
    EXPECT_TRUE(exited_with(engine->wait(), 0));
    auto const errors = engine->stderr_bytes();
    EXPECT_EQ(errors.size(), broken.size() + 1'000'000);
    EXPECT_EQ(errors.substr(0, broken.size()), broken);
}

TEST_F(FakeEngine, ExitsInTheMiddleOfAnAnswer)
{
    FakeEngineScenario scenario(home());
    scenario.on("initialize", {step::raw(R"({"id":1,"res)"), step::exit(3)});
    auto engine = start(scenario);
    engine->send(R"({"id":1,"method":"initialize","params":{}})");

    EXPECT_EQ(engine->read_line(), R"({"id":1,"res)");
    EXPECT_EQ(engine->read_line(), std::nullopt);
    EXPECT_TRUE(exited_with(engine->wait(), 3));
}

TEST_F(FakeEngine, CanCloseItsOutputAndOutliveItsInput)
{
    FakeEngineScenario scenario(home());
    scenario.on_eof({step::notify("input/ended"), step::close_stdout(), step::wait_forever()});
    auto engine = start(scenario);
    engine->close_stdin();

    EXPECT_EQ(engine->read_line(), R"({"method":"input/ended","params":{}})" "\n");
    EXPECT_EQ(engine->read_line(), std::nullopt);
    // Still running: only the signal ends it.
    ASSERT_EQ(::kill(engine->pid(), SIGTERM), 0);
    int const status = engine->wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST_F(FakeEngine, FindsItsScenarioByArgumentThenVariableThenHome)
{
    auto scenario_from = [](std::filesystem::path const& folder, std::string const& name) {
        FakeEngineScenario scenario(folder);
        scenario.on_start({step::notify("scenario", {{"from", name}})});
        return scenario.write();
    };
    auto const argument_file = scenario_from(m_dir / "argument", "argument");
    auto const variable_file = scenario_from(m_dir / "variable", "variable");

    struct Case {
        bool argument;
        bool variable;
        bool in_home;
        std::optional<std::string> from;
    };
    Case const cases[] = {
        {true, true, true, "argument"},
        {false, true, true, "variable"},
        {false, false, true, "home"},
        {false, false, false, std::nullopt},
    };
    for (auto const& c : cases) {
        std::filesystem::remove_all(home());
        if (c.in_home)
            scenario_from(home(), "home");
        auto args = engine_arguments();
        if (c.argument)
            args.push_back("--fake-engine-scenario=" + argument_file.string());
        auto env = environment();
        if (c.variable)
            env.push_back("ZOLK_FAKE_ENGINE_SCENARIO=" + variable_file.string());
        EngineChild engine(args, env);
        engine.close_stdin();
        auto const line = engine.read_line();
        if (c.from)
            EXPECT_EQ(line, R"({"method":"scenario","params":{"from":")" + *c.from + "\"}}\n");
        else
            EXPECT_EQ(line, std::nullopt);
        EXPECT_TRUE(exited_with(engine.wait(), 0));
    }
}

TEST_F(FakeEngine, RefusesAMalformedScenarioWithExitCodeTwo)
{
    struct Case {
        std::string scenario;
        std::string complaint;
    };
    Case const cases[] = {
        {"{not json", "is not JSON"},
        {R"({"rules":[{"then":[]}]})", "rules[0]: a rule names either a method or answer_to"},
        {R"({"on_start":[{"shout":"hi"}]})", "on_start[0]: no known action"},
        {R"({"on_start":[{"reply":{},"nth":2}]})", "on_start[0].reply: unexpected member nth"},
        {R"({"on_start":[{"huge_line":5}]})", "a huge line needs at least 13 bytes"},
    };
    std::filesystem::create_directories(home());
    for (auto const& c : cases) {
        std::ofstream(home() / testing::kFakeEngineScenarioFile, std::ios::trunc) << c.scenario;
        EngineChild engine(engine_arguments(), environment());
        EXPECT_TRUE(exited_with(engine.wait(), 2)) << c.scenario;
        EXPECT_NE(engine.stderr_bytes().find(c.complaint), std::string::npos)
            << c.scenario << ": " << engine.stderr_bytes();
    }
}

}  // namespace
}  // namespace zolk::fake_engine
