#include <fstream>

#include <gtest/gtest.h>

#include "harness/threads/thread_config.hpp"
#include "harness/threads/thread_models.hpp"
#include "harness/threads/thread_resume.hpp"
#include "thread_fixture.hpp"

namespace zolk::harness {
namespace {

using model_defaults::Choice;
using model_defaults::Record;
using model_defaults::Role;
using testing::thread_answer;
using zolk::testing::is_error;
using zolk::testing::is_error_code;
namespace step = zolk::testing::fake_step;

constexpr char const* kThread = "thread-a";

struct ThreadResume : testing::ThreadFixture {
    void register_thread()
    {
        folder = make_folder("chat");
        harness->threads().register_thread(kThread, folder.string());
    }
    Result<Json> resume(std::string thread_id = kThread, std::string instructions = "Sé breve.")
    {
        return run(resume_thread(harness, std::move(thread_id), std::move(instructions)));
    }
    std::optional<Record> record()
    {
        auto const found = harness->models().default_record(kThread);
        return found ? model_defaults::record_from_json(*found) : std::nullopt;
    }

    std::filesystem::path folder;
};

TEST_F(ThreadResume, ForeignThreadsAndMissingFoldersAreRefusedBeforeTheEngineStarts)
{
    create();
    scenario.write();
    register_thread();
    EXPECT_TRUE(is_error(resume("thread-b"), "thread_denied", 409, "Esta conversación no pertenece al perfil de Zolk."));
    std::filesystem::remove(folder);
    EXPECT_TRUE(is_error(resume(), "workspace_unavailable", 409,
                         "La carpeta de esta conversación ya no está disponible. Su historial y sus datos guardados "
                         "se conservan."));
    std::ofstream(folder) << "now a file";
    EXPECT_TRUE(is_error_code(resume(), "workspace_unavailable"));
    EXPECT_TRUE(scenario.launch_reports().empty());
}

// The resume states the same terms as a start, from the registry's folder, with the two texts the other way round;
// the thread keeps its binding and scope across resumes on one connection.
TEST_F(ThreadResume, TheTermsAreStatedAgainWithBothTextsInResumeOrder)
{
    create();
    sign_in("free");
    attach_tools();
    scenario.write();
    register_thread();

    auto const answer = ZOLK_ASSERT_OK(resume());
    EXPECT_EQ(json_string_member(answer["thread"], "id"), kThread);
    ZOLK_ASSERT_OK(resume());

    auto const requests = sent("thread/resume");
    ASSERT_EQ(requests.size(), 2u);
    auto const& params = requests[0];
    EXPECT_EQ(params["threadId"], kThread);
    EXPECT_EQ(params["cwd"], folder.string());
    EXPECT_EQ(params["sandbox"], "danger-full-access");
    EXPECT_EQ(params["approvalPolicy"], "never");
    for (char const* absent : {"turns", "model", "allowProviderModelFallback"})
        EXPECT_FALSE(params.contains(absent)) << absent;
    EXPECT_FALSE(params["config"].contains("model_reasoning_effort"));
    EXPECT_EQ(params["developerInstructions"], "Sé breve.\n\n" + std::string(browser_tools_instructions()) + "\n\n" +
                                                   std::string(coordination_instructions()));
    EXPECT_TRUE(json_strict_equal(requests[1], params));  // the same binding and scope the second time

    auto const bindings = chat_tools->bindings.lock();
    ASSERT_EQ(bindings->size(), 1u);
    EXPECT_EQ(bindings->begin()->second.thread_id, kThread);
    EXPECT_FALSE(bindings->begin()->second.workspace);
    auto const scopes = browser_tools->scopes.lock();
    ASSERT_EQ(scopes->size(), 1u);
    EXPECT_EQ(scopes->begin()->second.thread_id, kThread);
    EXPECT_EQ(params["config"]["mcp_servers.cua_repl"]["url"],
              "http://127.0.0.1:41002/mcp/" + scopes->begin()->first);
    EXPECT_EQ(params["config"]["mcp_servers.zolk_integrations"]["url"],
              "http://127.0.0.1:41001/mcp/" + bindings->begin()->first);
    EXPECT_EQ(harness->models().engine_model(kThread), "fake-model");
}

TEST_F(ThreadResume, AnAdapterEngineIsAskedNotToSendTheThreadsTurns)
{
    create();
    {
        auto program = harness->connection().program();
        program.engine = "claude";
        harness->connection().set_program(std::move(program));
    }  // the fake engine stands in for the adapter
    sign_in("free");
    scenario.write();
    register_thread();
    ZOLK_ASSERT_OK(resume());
    EXPECT_TRUE(json_strict_equal(sent("thread/resume").at(0)["turns"], false));
}

TEST_F(ThreadResume, AnAnswerForAnotherThreadOrFolderIsRefused)
{
    create();
    sign_in("free");
    register_thread();
    scenario
        .rule({.method = "thread/resume",
               .nth = 1,
               .then = {step::reply(thread_answer("thread-b", folder.string(), "fake-model", "medium"))}})
        .rule({.method = "thread/resume",
               .nth = 2,
               .then = {step::reply(thread_answer(kThread, "/", "fake-model", "medium"))}})
        .write();
    EXPECT_TRUE(is_error(resume(), "thread_mismatch", 409, kGenericErrorMessage));
    EXPECT_TRUE(is_error_code(resume(), "execution_policy_mismatch"));
}

// How a resume brings the thread's model in line with its role's default (gpt-6.1-sol, medium, on the plus plan).
struct ReconcileCase {
    char const* name;
    std::optional<Record> record;
    bool busy = false;                  // an operation of the thread is in progress
    bool engine_fixes_model = false;    // a configuration layer of the engine sets the model
    std::optional<Choice> first;        // the first answer's model (the engine's built-in answer when none)
    std::optional<Choice> second;       // the second answer's model (built-in: what was asked)
    Json settings = Json::object();     // model-settings.json
    std::optional<Choice> applied;      // the model of a second "thread/resume"; none when only one is sent
    std::optional<Record> after;
    std::string code;
};

void PrintTo(ReconcileCase const& c, std::ostream* out) { *out << c.name; }

struct ThreadResumeModel : ThreadResume, ::testing::WithParamInterface<ReconcileCase> {};

TEST_P(ThreadResumeModel, TheThreadsModelFollowsItsRole)
{
    auto const& c = GetParam();
    create();
    std::ofstream(core_dir() / "model-settings.json") << compact_json(c.settings);
    register_thread();
    if (c.record)
        store_choice_record(*harness, kThread, *c.record);
    if (c.busy)
        harness->operations().lock()->operations.emplace(
            "op", engine_state::Operation{.key = "op", .thread_id = kThread, .fingerprint = "f",
                                          .state = engine_state::TurnState::in_progress});
    sign_in("plus");
    if (c.engine_fixes_model) {
        Json layer{{"name", {{"type", "user"}}}, {"config", {{"model", "o9"}}}, {"disabledReason", nullptr}};
        scenario.rule({.method = "config/read",
                       .params = Json{{"includeLayers", true}},
                       .then = {step::reply(Json{{"config", {{"approval_policy", "never"}}},
                                                 {"origins", Json::object()},
                                                 {"layers", Json::array({layer})}})}});
    }
    auto const answer_with = [&](Choice const& choice) {
        return step::reply(thread_answer(kThread, folder.string(), choice.model,
                                         choice.effort ? Json(*choice.effort) : Json()));
    };
    if (c.first)
        scenario.rule({.method = "thread/resume", .nth = 1, .then = {answer_with(*c.first)}});
    if (c.second)
        scenario.rule({.method = "thread/resume", .nth = 2, .then = {answer_with(*c.second)}});
    scenario.write();

    auto const resumed = resume();
    if (c.code.empty())
        EXPECT_TRUE(resumed.has_value()) << resumed.error();
    else
        EXPECT_TRUE(is_error_code(resumed, c.code));

    auto const requests = sent("thread/resume");
    ASSERT_EQ(requests.size(), c.applied ? 2u : 1u);
    if (c.applied) {
        auto const& second = requests[1];
        EXPECT_EQ(second["model"], c.applied->model);
        EXPECT_TRUE(json_strict_equal(second["config"]["model_reasoning_effort"],
                                      c.applied->effort ? Json(*c.applied->effort) : Json(nullptr)));
        EXPECT_FALSE(second.contains("allowProviderModelFallback"));
        if (resumed) {
            EXPECT_EQ((*resumed)["model"], c.applied->model);  // the caller gets the second answer
        }
    }
    EXPECT_EQ(record(), c.after);
}

Record rec(Choice last, bool preserved = false, std::optional<Choice> pending = std::nullopt)
{
    return Record{.role = Role::agent, .last_applied = std::move(last), .preserved = preserved,
                  .pending = std::move(pending)};
}

Choice const kSol{"gpt-6.1-sol", "medium"};
Choice const kFake{"fake-model", "medium"};  // what the engine runs when no model is asked

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadResumeModel,
    ::testing::Values(
        ReconcileCase{.name = "no record", .after = std::nullopt},
        ReconcileCase{.name = "busy thread keeps even a pending choice",
                      .record = rec(kFake, false, kSol),
                      .busy = true,
                      .after = rec(kFake, false, kSol)},
        ReconcileCase{.name = "choice already applied", .record = rec(kSol), .first = kSol, .after = rec(kSol)},
        ReconcileCase{.name = "new choice applied with a second resume",
                      .record = rec(kFake),
                      .applied = kSol,
                      .after = rec(kSol)},
        ReconcileCase{.name = "pending choice applied again though equal",
                      .record = rec(kSol, false, kSol),
                      .applied = kSol,
                      .after = rec(kSol)},
        ReconcileCase{.name = "engine configuration fixes the model",
                      .record = rec(kFake, false, kSol),
                      .engine_fixes_model = true,
                      .after = rec(kFake, true)},
        ReconcileCase{.name = "engine runs a model not applied by the program",
                      .record = rec(Choice{"gpt-6.1-terra", std::nullopt}),
                      .after = rec(Choice{"gpt-6.1-terra", std::nullopt}, true)},
        ReconcileCase{.name = "preserved record left alone", .record = rec(kFake, true), .after = rec(kFake, true)},
        ReconcileCase{.name = "engine does not confirm",
                      .record = rec(kFake),
                      .second = Choice{"gpt-6.1-sol", "high"},
                      .applied = kSol,
                      .after = rec(kFake, false, kSol),
                      .code = "default_model_mismatch"},
        ReconcileCase{.name = "choice without effort sends null",
                      .record = rec(kFake),
                      .second = Choice{"gpt-6.1-terra", std::nullopt},
                      .settings = Json{{"defaults", {{"codex", {{"agent", {{"model", "gpt-6.1-terra"}}}}}}}},
                      .applied = Choice{"gpt-6.1-terra", std::nullopt},
                      .after = rec(Choice{"gpt-6.1-terra", std::nullopt})}),
    [](auto const& info) {
        std::string name;
        for (char c : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace zolk::harness
