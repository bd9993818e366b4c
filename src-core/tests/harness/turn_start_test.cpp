#include "harness/turns/turn_start.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "foundation/uuid.hpp"
#include "harness/threads/thread_models.hpp"
#include "turn_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;

using engine_state::Operation;
using engine_state::TurnState;
using zolk::testing::is_error;
using zolk::testing::is_error_code;

constexpr char const* kKey = "0f8fad5b-d9cb-469f-a165-70867728950e";

Json text_item(std::string text) { return Json{{"text", std::move(text)}, {"type", "text"}}; }

// The engine's answer to "turn/start"; no status leaves `status` out.
Json turn_answer(Json turn_id, std::optional<std::string> status)
{
    Json turn = Json::object();
    if (!turn_id.is_null())
        turn["id"] = std::move(turn_id);
    if (status)
        turn["status"] = *status;
    return Json{{"turn", std::move(turn)}};
}

struct TurnStart : testing::TurnFixture {
    Result<Json> start(TurnStartRequest request) { return run(start_turn(harness, std::move(request))); }

    static TurnStartRequest message(std::string thread_id, std::string key, std::string payload = "hola")
    {
        return TurnStartRequest{.input = {text_item(payload)},
                                .thread_id = std::move(thread_id),
                                .payload = std::move(payload),
                                .client_user_message_id = std::move(key)};
    }

    std::size_t turn_starts_of(std::string_view thread_id)
    {
        std::size_t count = 0;
        for (auto const& params : sent("turn/start"))
            count += json_text_member(params, "threadId") == thread_id ? 1 : 0;
        return count;
    }
};

TEST_F(TurnStart, ATurnIsSentOnceAndBoundToItsOperation)
{
    create(testing::settle_settings());
    scenario.on("turn/start", {step::reply(turn_answer("u1", "inProgress"))});
    std::string const folder = add_thread("thread-1");
    add_thread("thread-2", "other");
    connect();

    TurnStartRequest request = message("thread-1", kKey);
    request.additional_context = Json{{"zolk_origin", {{"kind", "application"}, {"value", "Desde Desktop"}}}};
    Json const answer = ZOLK_ASSERT_OK(start(request));
    // The fingerprint is the SHA-256 of "thread-1", a NUL byte and "hola".
    Json const bound = {{"fingerprint", "1e4b63053990dc12f8d4749a4c2982e75ac177890f03988ca4fad2f7a7f9026b"},
                        {"key", kKey},
                        {"state", "inProgress"},
                        {"stop_requested", false},
                        {"terminal_conflict", false},
                        {"thread_id", "thread-1"},
                        {"turn_id", "u1"}};
    EXPECT_TRUE(json_strict_equal(answer, bound)) << answer;

    // The policy is read for the thread's own folder (after the handshake's own read), then the turn goes out.
    auto const policy_reads = sent("config/read");
    ASSERT_EQ(policy_reads.size(), 2u);
    EXPECT_TRUE(json_strict_equal(policy_reads[1], Json{{"cwd", folder}, {"includeLayers", true}}));
    Json const expected_request = {
        {"additionalContext", {{"zolk_origin", {{"kind", "application"}, {"value", "Desde Desktop"}}}}},
        {"approvalPolicy", "never"},
        {"clientUserMessageId", kKey},
        {"cwd", folder},
        {"input", Json::array({text_item("hola")})},
        {"sandboxPolicy", {{"type", "dangerFullAccess"}}},
        {"threadId", "thread-1"}};
    ASSERT_EQ(sent("turn/start").size(), 1u);
    EXPECT_TRUE(json_strict_equal(sent("turn/start")[0], expected_request)) << sent("turn/start")[0];
    EXPECT_EQ(journaled_operation(kKey), (Operation{.key = kKey,
                                                    .thread_id = "thread-1",
                                                    .fingerprint = bound["fingerprint"].get<std::string>(),
                                                    .turn_id = "u1",
                                                    .state = TurnState::in_progress}));

    // The same message again answers the recorded operation; the same key for anything else is another message.
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(start(request)), bound));
    std::string const mismatch = "Este envío corresponde a otro mensaje.";
    EXPECT_TRUE(is_error(start(message("thread-1", kKey, "adiós")), "operation_mismatch", 409, mismatch));
    EXPECT_TRUE(is_error(start(message("thread-2", kKey)), "operation_mismatch", 409, mismatch));
    // A new message waits while the turn runs.
    EXPECT_TRUE(is_error(start(message("thread-1", new_uuid_v4())), "turn_unresolved", 409,
                         "El turno anterior sigue activo o sin confirmar; consulta su estado."));
    EXPECT_EQ(sent("turn/start").size(), 1u);
    EXPECT_EQ(harness->operations().lock()->operations.size(), 1u);
}

TEST_F(TurnStart, ArgumentsAreCheckedBeforeAnythingIsAskedOrRecorded)
{
    create(testing::settle_settings());
    // Each accepted turn ends at once, so the next one may start on the thread.
    for (std::uint64_t n = 1; n <= 9; ++n)
        scenario.rule({.method = "turn/start", .nth = n, .then = {step::reply(turn_answer("u-" + std::to_string(n), "completed"))}});
    add_thread("thread-1");
    connect();

    struct Case {
        char const* name;
        std::size_t items;
        bool callback;
        std::string key;  // empty: a fresh one
        bool accepted;
    };
    std::vector<Case> const cases{
        {"no input", 0, false, "", false},
        {"a callback turn without input", 0, true, "", true},
        {"16 items", 16, false, "", true},
        {"17 items", 17, false, "", false},
        {"a key that is no UUID", 1, false, "mensaje-1", false},
        {"a callback with a key that is no UUID", 0, true, "mensaje-1", false},
        {"32 hex digits", 1, false, "1f8fad5bd9cb469fa16570867728950e", true},
        {"braces", 1, false, "{2f8fad5b-d9cb-469f-a165-70867728950e}", true},
        {"urn", 1, false, "urn:uuid:3f8fad5b-d9cb-469f-a165-70867728950e", true},
    };
    std::size_t turns = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t const policy_reads = sent("config/read").size();
        std::size_t const recorded = harness->operations().lock()->operations.size();
        TurnStartRequest request = message("thread-1", c.key.empty() ? new_uuid_v4() : c.key);
        request.input.assign(c.items, text_item("x"));
        request.callback_trigger = c.callback;

        auto const result = start(request);
        if (!c.accepted) {
            EXPECT_TRUE(is_error(result, "invalid_input", 409, kGenericErrorMessage));
            EXPECT_EQ(sent("config/read").size(), policy_reads);
            EXPECT_EQ(harness->operations().lock()->operations.size(), recorded);
            EXPECT_EQ(sent("turn/start").size(), turns);
            continue;
        }
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(json_text_member(*result, "state"), "completed");
        ASSERT_EQ(sent("turn/start").size(), ++turns);
        Json const params = sent("turn/start").back();
        EXPECT_EQ(params["input"].size(), c.items);
        EXPECT_TRUE(params["input"].is_array());
        if (c.callback) {
            EXPECT_EQ(json_text_member(params, "turnTrigger"), "zolk_native_subagent_callback");
            EXPECT_FALSE(params.contains("clientUserMessageId"));
        } else {
            EXPECT_EQ(json_text_member(params, "clientUserMessageId"), request.client_user_message_id);
            EXPECT_FALSE(params.contains("turnTrigger"));
        }
    }
}

TEST_F(TurnStart, RefusalsBeforeTheRecordLeaveNoOperationAndSendNoTurn)
{
    create(testing::settle_settings());
    Json on_request = testing::policy_config();
    on_request["config"]["approval_policy"] = "on-request";
    Json apps_on = testing::policy_config();
    apps_on["config"]["features"]["apps"] = true;
    Json no_agents = testing::policy_config();
    no_agents["config"]["agents"].erase("enabled");
    Json const turn_policy_read = {{"includeLayers", true}};
    scenario.rule({.method = "config/read", .params = turn_policy_read, .nth = 1, .then = {step::reply(on_request)}})
        .rule({.method = "config/read", .params = turn_policy_read, .nth = 2, .then = {step::reply(apps_on)}})
        .rule({.method = "config/read", .params = turn_policy_read, .nth = 3, .then = {step::reply(no_agents)}})
        .rule({.method = "config/read", .params = turn_policy_read, .nth = 4, .then = {step::error(-32000, "boom")}})
        .on("turn/start", {step::reply(turn_answer("u1", "inProgress"))});
    add_thread("thread-1");
    connect();

    auto flag = [this](bool engine_state::EngineState::*member, bool value) {
        return [this, member, value] { (*harness->operations().lock()).*member = value; };
    };
    std::string const policy_mismatch =
        "El motor no aceptó la política fija de Zolk; no se enviará una tarea con permisos distintos.";
    struct Case {
        char const* name;
        std::string thread_id;
        std::function<void()> setup;
        std::function<void()> undo;
        std::string code;
        std::uint16_t status;
        std::string_view message;
        bool asks_policy;
    };
    auto const nothing = [] {};
    std::vector<Case> const cases{
        {"approval on request", "thread-1", nothing, nothing, "execution_policy_mismatch", 409, policy_mismatch, true},
        {"apps on", "thread-1", nothing, nothing, "execution_policy_mismatch", 409, policy_mismatch, true},
        {"no agents.enabled", "thread-1", nothing, nothing, "execution_policy_mismatch", 409, policy_mismatch, true},
        {"the policy read refused", "thread-1", nothing, nothing, "rpc_rejected", 409,
         "El motor rechazó la solicitud. Tu trabajo se conserva.", true},
        {"a thread of no profile", "stranger", nothing, nothing, "thread_denied", 409,
         "Esta conversación no pertenece al perfil de Zolk.", false},
        {"the journal needs recovery", "thread-1", flag(&engine_state::EngineState::recovery_required, true),
         flag(&engine_state::EngineState::recovery_required, false), "journal_recovery_required", 409,
         kGenericErrorMessage, true},
        {"not signed in", "thread-1", flag(&engine_state::EngineState::signed_in, false),
         flag(&engine_state::EngineState::signed_in, true), "auth_required", 409,
         "Conecta tu cuenta propia antes de enviar.", true},
        {"the policy not confirmed on this connection", "thread-1",
         flag(&engine_state::EngineState::policy_verified, false),
         flag(&engine_state::EngineState::policy_verified, true), "execution_policy_unverified", 409,
         "El motor todavía no confirmó la política de ejecución de Zolk. Tu borrador se conserva.", true},
        {"an open operation on the thread",
         "thread-1",
         [this] {
             add_operation(Operation{.key = "busy", .thread_id = "thread-1", .turn_id = "u0",
                                     .state = TurnState::uncertain});
         },
         [this] { harness->operations().lock()->operations.erase("busy"); }, "turn_unresolved", 409,
         "El turno anterior sigue activo o sin confirmar; consulta su estado.", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t const policy_reads = sent("config/read").size();
        std::string const key = new_uuid_v4();
        c.setup();
        EXPECT_TRUE(is_error(start(message(c.thread_id, key)), c.code, c.status, c.message));
        c.undo();
        EXPECT_EQ(sent("config/read").size(), policy_reads + (c.asks_policy ? 1 : 0));
        EXPECT_FALSE(find_operation(key).has_value());
        EXPECT_FALSE(journaled_operation(key).has_value());
    }
    EXPECT_TRUE(sent("turn/start").empty());
    // With every refusal lifted, the thread takes a turn.
    EXPECT_EQ(json_text_member(ZOLK_ASSERT_OK(start(message("thread-1", kKey))), "state"), "inProgress");
}

// The journal holds the operation before the engine can have the turn: when the record cannot be written nothing
// is sent, and while the engine holds the request the journal already shows it `sending`.
TEST_F(TurnStart, TheJournalHoldsTheSendingRecordBeforeTheTurnGoesOut)
{
    create(testing::settle_settings());
    scenario.on("turn/start", {});  // never answered
    add_thread("thread-1");
    connect();

    {
        auto db = must(sqlite::Database::open(core_dir() / "journal.sqlite3", sqlite::OpenMode::ReadWrite), "db");
        ZOLK_ASSERT_OK(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON rows WHEN NEW.part=0 "
                               "BEGIN SELECT RAISE(ABORT,'refused'); END;"));
    }
    std::string const unwritten = new_uuid_v4();
    EXPECT_TRUE(is_error(start(message("thread-1", unwritten)), "storage_error", 409, kGenericErrorMessage));
    EXPECT_TRUE(sent("turn/start").empty());
    // Nothing was sent, so the operation is failed rather than left `sending` in the way of the next message; the
    // journal records that once it takes writes again.
    EXPECT_EQ(find_operation(unwritten)->state, TurnState::failed);
    {
        auto db = must(sqlite::Database::open(core_dir() / "journal.sqlite3", sqlite::OpenMode::ReadWrite), "db");
        ZOLK_ASSERT_OK(db.exec("DROP TRIGGER refuse"));
    }
    EXPECT_TRUE(wait_journaled(unwritten, TurnState::failed));

    auto first = boost::asio::co_spawn(runtime->executor(), start_turn(harness, message("thread-1", kKey)),
                                       boost::asio::use_future);
    ASSERT_TRUE(wait_sent("turn/start", 1));
    auto const journaled = journaled_operation(kKey);
    ASSERT_TRUE(journaled.has_value());
    EXPECT_EQ(journaled->state, TurnState::sending);
    EXPECT_EQ(journaled->turn_id, std::nullopt);
    // A second call with the key meanwhile answers the operation as recorded and sends nothing.
    EXPECT_EQ(json_text_member(ZOLK_ASSERT_OK(start(message("thread-1", kKey))), "state"), "sending");

    // No answer in time: the turn may be running, so the operation is uncertain and never resent.
    EXPECT_TRUE(is_error(first.get(), "uncertain", 409,
                         "La respuesta quedó sin confirmar; no se reenviará automáticamente."));
    EXPECT_EQ(find_operation(kKey)->state, TurnState::uncertain);
    EXPECT_EQ(journaled_operation(kKey)->state, TurnState::uncertain);
    EXPECT_EQ(json_text_member(ZOLK_ASSERT_OK(start(message("thread-1", kKey))), "state"), "uncertain");
    EXPECT_TRUE(is_error_code(start(message("thread-1", new_uuid_v4())), "turn_unresolved"));
    EXPECT_EQ(sent("turn/start").size(), 1u);
}

// Once recorded, an operation ends `failed` when nothing was sent and `uncertain` when the engine may have the
// turn but it could not be bound; the journal holds that state, never `sending`.
TEST_F(TurnStart, AfterTheRecordTheOperationEndsFailedUncertainOrBound)
{
    create(testing::settle_settings());
    struct Case {
        char const* name;
        std::vector<Json> answer;  // the engine's steps for the thread's "turn/start"
        std::function<void(std::string const& thread_id)> setup;
        std::optional<std::string> code;         // the call's error; none for success
        TurnState state = TurnState::failed;     // the operation afterwards, in memory and in the journal
        std::optional<std::string> turn_id;
        std::size_t sent = 1;  // "turn/start" requests of the thread
    };
    auto const nothing = [](std::string const&) {};
    std::vector<Case> const cases{
        {.name = "the model step refuses",
         .answer = {step::reply(turn_answer("u-1", "inProgress"))},
         .setup =
             [this](std::string const& thread_id) {
                 store_choice_record(*harness, thread_id,
                                     model_defaults::Record{.role = model_defaults::Role::principal,
                                                            .last_applied = {"gpt-6.1-sol", "medium"},
                                                            .preserved = false,
                                                            .pending = model_defaults::Choice{"gpt-6-luna", {}}});
             },
         .code = "default_model_mismatch",
         .state = TurnState::failed,
         .sent = 0},
        {.name = "the engine refuses the turn",
         .answer = {step::error(-32000, "nope")},
         .setup = nothing,
         .code = "rpc_rejected",
         .state = TurnState::uncertain},
        {.name = "the answer names no turn",
         .answer = {step::reply(turn_answer(nullptr, "inProgress"))},
         .setup = nothing,
         .code = "uncertain",
         .state = TurnState::uncertain},
        {.name = "the turn id is not text",
         .answer = {step::reply(turn_answer(7, "inProgress"))},
         .setup = nothing,
         .code = "uncertain",
         .state = TurnState::uncertain},
        {.name = "the turn is another operation's",
         .answer = {step::reply(turn_answer("u-dup", "inProgress"))},
         .setup =
             [this](std::string const&) {
                 add_operation(Operation{.key = "older", .thread_id = "elsewhere", .turn_id = "u-dup",
                                         .state = TurnState::completed});
             },
         .code = "turn_mismatch",
         .state = TurnState::uncertain},
        {.name = "in progress",
         .answer = {step::reply(turn_answer("u-6", "inProgress"))},
         .setup = nothing,
         .state = TurnState::in_progress,
         .turn_id = "u-6"},
        {.name = "already completed",
         .answer = {step::reply(turn_answer("u-7", "completed"))},
         .setup = nothing,
         .state = TurnState::completed,
         .turn_id = "u-7"},
        {.name = "no status",
         .answer = {step::reply(turn_answer("u-8", std::nullopt))},
         .setup = nothing,
         .state = TurnState::uncertain,
         .turn_id = "u-8"},
        {.name = "a status of no turn state",
         .answer = {step::reply(turn_answer("u-9", "paused"))},
         .setup = nothing,
         .state = TurnState::uncertain,
         .turn_id = "u-9"},
    };
    std::vector<std::string> threads;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string const thread_id = "t-" + std::to_string(i);
        add_thread(thread_id, thread_id);
        threads.push_back(thread_id);
        scenario.rule({.method = "turn/start", .params = Json{{"threadId", thread_id}}, .then = cases[i].answer});
    }
    connect();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string const key = new_uuid_v4();
        c.setup(threads[i]);
        std::size_t const reads = sent("config/read").size();
        auto pending = boost::asio::co_spawn(runtime->executor(), start_turn(harness, message(threads[i], key)),
                                             boost::asio::use_future);
        auto const result = pending.get();
        if (c.code) {
            EXPECT_TRUE(is_error_code(result, *c.code));
        } else {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(engine_state::read_operation(*result), find_operation(key));
        }
        auto const recorded = find_operation(key);
        ASSERT_TRUE(recorded.has_value());
        EXPECT_EQ(recorded->state, c.state);
        EXPECT_EQ(recorded->turn_id, c.turn_id);
        EXPECT_EQ(journaled_operation(key), recorded);
        EXPECT_EQ(turn_starts_of(threads[i]), c.sent);
    }
}

TEST_F(TurnStart, TheUsageRowBooksTheRequestedModelElseTheOneTheEngineReported)
{
    create(testing::settle_settings());
    scenario.on("model/list", {step::error(-32000, "no catalogue")});
    struct Case {
        std::string thread_id;
        std::optional<std::string> reported;                // the model the engine named for the thread
        std::optional<model_defaults::Choice> own;          // the thread's own choice
        std::string booked;                                  // "-" for none
    };
    std::vector<Case> const cases{
        {"t-reported", "gpt-reported", std::nullopt, "gpt-reported"},
        {"t-none", std::nullopt, std::nullopt, "-"},
        {"t-chosen", "gpt-reported", model_defaults::Choice{"gpt-6-luna", "high"}, "gpt-6-luna"},
    };
    for (auto const& c : cases) {
        add_thread(c.thread_id, c.thread_id);
        scenario.rule({.method = "turn/start",
                       .params = Json{{"threadId", c.thread_id}},
                       .then = {step::reply(turn_answer("u-" + c.thread_id, "inProgress"))}});
        if (c.reported)
            harness->models().set_engine_model(c.thread_id, *c.reported);
        if (c.own)
            harness->models().set_choice(c.thread_id, *c.own);
    }
    connect();

    for (auto const& c : cases)
        ZOLK_ASSERT_OK(start(message(c.thread_id, new_uuid_v4())));
    auto const turns = sent("turn/start");

    // Ending the harness lets its usage writer finish its queue; the last reference to the harness may be
    // dropped by a reader task a little later, so the rows are awaited rather than assumed.
    run(stop_engine(*harness));
    harness.reset();
    auto const rows_written = [&] {
        auto db = sqlite::Database::open(core_dir() / "usage.sqlite3", sqlite::OpenMode::ReadOnly);
        if (!db)
            return false;
        auto count = db->query_text("SELECT count(*) FROM usage_turns");
        return count && *count == std::to_string(cases.size());
    };
    ASSERT_TRUE(zolk::testing::eventually(rows_written));
    auto db = must(sqlite::Database::open(core_dir() / "usage.sqlite3", sqlite::OpenMode::ReadOnly), "usage");
    for (auto const& c : cases) {
        auto booked = db.query_text("SELECT coalesce(model,'-') FROM usage_turns WHERE turn_id=?1",
                                          "u-" + c.thread_id);
        EXPECT_EQ(ZOLK_ASSERT_OK(booked), c.booked) << c.thread_id;
    }
    // The catalogue could not be read: the thread's own choice went out as it was set.
    ASSERT_EQ(turns.size(), 3u);
    EXPECT_EQ(json_text_member(turns[2], "model"), "gpt-6-luna");
    EXPECT_EQ(json_text_member(turns[2], "effort"), "high");
    EXPECT_FALSE(turns[0].contains("model"));
}

}  // namespace
}  // namespace zolk::harness
