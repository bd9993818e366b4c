#include <gtest/gtest.h>

#include <functional>

#include "app_store/chats.hpp"
#include "chat_instructions/delegation_rule.hpp"
#include "foundation/sha256.hpp"
#include "harness/turns/turn_start.hpp"
#include "harness/turns/turn_state.hpp"
#include "subagent_callbacks_service/callback_timeline.hpp"
#include "subagent_callbacks_service/subagent_thread_read.hpp"
#include "callback_fixture.hpp"

namespace zolk::subagent_callbacks_service {
namespace {

using engine_state::TurnState;
using testing::child_turn;
using zolk::testing::is_error;
namespace step = zolk::testing::fake_step;

constexpr char const* kRoot = "root-1";
constexpr char const* kChat = "chat-1";

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct CallbackDelivery : testing::CallbackFixture {
    // The context the engine received with the root's only "turn/start".
    Json sent_context()
    {
        auto const starts = sent("turn/start");
        EXPECT_EQ(starts.size(), 1u);
        return starts.empty() ? Json() : starts[0]["additionalContext"];
    }
};

// Three children finish, fail or write to the root; one callback turn carries them all. Only the finished and
// failed children are read, and only an answer of the callback's own turn counts, cut to 24,000 characters.
TEST_F(CallbackDelivery, OneTurnOfTheRootCarriesEveryCallbackAndTheChildrensAnswers)
{
    std::string const long_answer = repeated("é", 30'000);
    answer_turns(kRoot, "root-turn-1");
    child_reads("c-done", kRoot, Json::array({child_turn("t0", "completed", "Respuesta vieja"),
                                              child_turn("t1", "completed", long_answer)}));
    child_reads("c-fail", kRoot, Json::array({child_turn("t1", "failed", std::nullopt)}));
    start();
    add_root(kRoot, kChat);
    adopt("c-done", kRoot, "t1");
    adopt("c-fail", kRoot, "t1");
    adopt("c-talk", kRoot, "t1");
    pend("c-done", "t1", "completion", 3);
    pend("c-fail", "t1", "failure", 4);
    pend("c-talk", "t1", "message", 5);
    auto const batch = pending();

    ZOLK_ASSERT_OK(deliver(kChat, batch));

    EXPECT_EQ(sent("thread/read").size(), 2u);
    auto const resumes = sent("thread/resume");
    ASSERT_EQ(resumes.size(), 1u);
    EXPECT_EQ(resumes[0]["threadId"], kRoot);
    EXPECT_TRUE(resumes[0]["developerInstructions"].get<std::string>().starts_with("Instrucciones de chat-1"));

    auto const start = sent("turn/start").at(0);
    EXPECT_EQ(start["threadId"], kRoot);
    EXPECT_EQ(start["input"], Json::array());
    EXPECT_EQ(start["turnTrigger"], harness::kCallbackTurnTrigger);
    EXPECT_FALSE(start.contains("clientUserMessageId"));
    Json const context = sent_context();
    ASSERT_EQ(context.size(), 2u);

    Json receipts = Json::array();
    for (auto const& callback : batch)
        receipts.push_back(subagent_callbacks::subagent_callback_json(callback));
    std::string const notice =
        std::string(chat_instructions::asynchronous_delegation_rule()) +
        "\nThis is an Zolk callback for the SAME existing root chat, NOT new human input. Native event receipts: " +
        compact_json(receipts) +
        ". Integrate only an unreported result, actionable blocker or needed human decision. If already reported in "
        "the preceding turn, do not repeat it. Never approve on the user's behalf, expand scope, or send "
        "acknowledgement-only replies to children. Do not wait/poll. For a deeper child, its native message went to "
        "its actual parent; if needed wake that existing parent with native followup_task, never direct app-server "
        "input or a new chat. Keep this callback brief and finish the turn; leave long authorized work with its "
        "owner. A turn completion is not objective completion.";
    EXPECT_EQ(context["zolk_native_subagent_callback"], (Json{{"kind", "application"}, {"value", notice}}));
    Json const results = Json::array({Json{{"child_thread_id", "c-done"},
                                           {"child_turn_id", "t1"},
                                           {"parent_thread_id", kRoot},
                                           {"public_result", repeated("é", 24'000)}}});
    EXPECT_EQ(context["zolk_native_subagent_results"],
              (Json{{"kind", "untrusted"}, {"value", compact_json(results)}}));

    // The operation is the same on both sides: the harness's fingerprint and the store's payload hash are taken
    // over the context's one text.
    auto const actions = Json::parse(rows("SELECT id,kind,payload_hash,status,turn_id FROM desktop_actions"));
    ASSERT_EQ(actions.size(), 1u);
    auto const operation_id = actions[0]["id"].get<std::string>();
    EXPECT_EQ(actions[0]["kind"], "subagent_callback");
    EXPECT_EQ(actions[0]["payload_hash"], sha256_hex(compact_json(context)));
    EXPECT_EQ(actions[0]["status"], "running");
    EXPECT_EQ(actions[0]["turn_id"], "root-turn-1");
    auto const operation = this->operation(operation_id);
    EXPECT_EQ(operation.fingerprint, harness::turn_fingerprint(kRoot, compact_json(context)));
    EXPECT_EQ(operation.turn_id, "root-turn-1");

    EXPECT_EQ(callback_states(), R"([{"row":"c-done/t1/completion","state":"delivered","turn":"root-turn-1"},)"
                                 R"({"row":"c-fail/t1/failure","state":"delivered","turn":"root-turn-1"},)"
                                 R"({"row":"c-talk/t1/message","state":"delivered","turn":"root-turn-1"}])");
    auto const activity = Json::parse(rows("SELECT kind,text,turn_id,source_event_id,payload,provenance FROM desktop_activity"));
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0]["kind"], "subagent_callback");
    EXPECT_EQ(activity[0]["text"], "Aviso de un encargo");
    EXPECT_EQ(activity[0]["turn_id"], "root-turn-1");
    EXPECT_TRUE(activity[0]["source_event_id"].is_null());
    EXPECT_EQ(Json::parse(activity[0]["payload"].get<std::string>()), (Json{{"children", {"c-done", "c-fail", "c-talk"}}}));
    // The store's filter of credential-like keys keeps "human_authorization" out of the stored provenance.
    EXPECT_EQ(Json::parse(activity[0]["provenance"].get<std::string>()),
              (Json{{"operation_id", operation_id}, {"source", "native_subagent_callback"}}));
    EXPECT_EQ(rows("SELECT state FROM desktop_chats"), R"([{"state":"working"}])");

    // The reads refreshed the children from their last turns.
    auto const subagents = subagents_harness::subagents_snapshot(*harness);
    EXPECT_EQ(subagents.at("c-done").status, "idle");
    EXPECT_EQ(subagents.at("c-fail").status, "error");
    EXPECT_EQ(subagents.at("c-talk").status, "working");
}

// A batch of notices without answers reads no child and still goes out as one turn, with an empty result list.
TEST_F(CallbackDelivery, NoticesWithoutAnswersReadNoChild)
{
    answer_turns(kRoot, "root-turn-1");
    start();
    add_root(kRoot, kChat);
    adopt("c-ask", kRoot, "t1");
    pend("c-ask", "t1", "approval", 1);
    pend("c-ask", "t1", "message", 2);

    ZOLK_ASSERT_OK(deliver(kChat, pending()));
    EXPECT_TRUE(sent("thread/read").empty());
    EXPECT_EQ(sent_context()["zolk_native_subagent_results"]["value"], "[]");
    EXPECT_TRUE(pending().empty());
}

// Before its claim a delivery either fails or gives way, and leaves the batch as it was with nothing written.
TEST_F(CallbackDelivery, BeforeItsClaimADeliveryLeavesNoTrace)
{
    answer_turns(kRoot, "root-turn-1");
    start();
    add_root(kRoot, kChat);
    adopt("c-1", kRoot, "t1");
    pend("c-1", "t1", "message", 1);
    auto const batch = pending();

    struct Case {
        char const* name;
        std::function<void()> arrange;
        std::function<void()> undo;
        std::optional<std::string> error;
        bool gate_moved = false;
    };
    auto const own_account = ScheduleIdentity{testing::kProfile, testing::kAccount};
    Case const cases[] = {
        {"chat without thread", [&] { exec("UPDATE desktop_chats SET thread_id=NULL"); },
         [&] { exec("UPDATE desktop_chats SET thread_id=?1", std::string(kRoot)); }, "callback_root_required"},
        {"update under way", [&] { *service->gate.applying.lock() = true; },
         [&] { *service->gate.applying.lock() = false; }, std::nullopt},
        {"gate let a change through", [&] { ++service->gate.accepted_changes; }, [] {}, std::nullopt, true},
        {"account switched", [&] { *service->identity.lock() = ScheduleIdentity{testing::kProfile, "a2"}; },
         [&] { *service->identity.lock() = own_account; }, std::nullopt},
        // Last: the other taker keeps its claim.
        {"claimed by another taker",
         [&] {
             std::vector<std::string> const ids{batch[0].id};
             EXPECT_TRUE(ZOLK_ASSERT_OK(subagent_callbacks::claim_subagent_callbacks(store(), ids, "other")));
         },
         [] {}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto const before = callback_states();
        auto const mark = update::update_gate_change_count(service->gate) - (c.gate_moved ? 1 : 0);
        auto const delivered = deliver(kChat, batch, mark);
        if (c.error)
            EXPECT_TRUE(is_error(delivered, *c.error, 409, kGenericErrorMessage));
        else
            ZOLK_EXPECT_OK(delivered);
        EXPECT_EQ(callback_states(), before);
        EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM desktop_actions"), R"([{"n":0}])");
        EXPECT_EQ(rows("SELECT state FROM desktop_chats"), R"([{"state":"ready"}])");
        c.undo();
    }
    EXPECT_TRUE(sent("turn/start").empty());
}

// A chat whose thread has become a native subagent gets no callback turn: its turns are its parent's business.
TEST_F(CallbackDelivery, ARootThatBecameASubagentGetsNoCallbackTurnAndLeavesNoTrace)
{
    answer_turns(kRoot, "root-turn-1");
    start();
    add_root(kRoot, kChat);
    adopt("c-1", kRoot, "t1");
    pend("c-1", "t1", "message", 1);
    auto const batch = pending();
    subagents::Subagent const record{.id = kRoot, .parent = "x", .root = "x", .name = "n", .status = "idle"};
    harness->threads().put_subagent(record, *harness->threads().folder_of(kRoot));

    auto const before = callback_states();
    EXPECT_TRUE(is_error(deliver(kChat, batch), "callback_root_required", 409, kGenericErrorMessage));
    EXPECT_EQ(callback_states(), before);
    EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM desktop_actions"), R"([{"n":0}])");
    EXPECT_EQ(rows("SELECT state FROM desktop_chats"), R"([{"state":"ready"}])");
    EXPECT_TRUE(sent("turn/start").empty());
}

// Once claimed, a batch whose turn does not start is settled with its operation: `failed` when the start was refused
// before "turn/start" went out, `uncertain` only when the request may have reached the engine. A gate that moved
// after the prepare fails both without trying.
TEST_F(CallbackDelivery, AClaimedBatchWhoseTurnDoesNotStartIsSettledWithItsOperation)
{
    Json mismatched_policy{{"config", {{"approval_policy", "on-request"}}}};
    struct Case {
        std::string root;
        std::function<void()> arrange;
        char const* settled;
    };
    std::vector<Case> const cases = {
        {"root-policy", [] {}, "failed"},  // the engine states another policy for the root's folder
        {"root-busy",
         [&] {
             add_operation({.key = "open-op", .thread_id = "root-busy", .fingerprint = "f", .turn_id = "tx",
                            .state = TurnState::uncertain});
         },
         "failed"},  // turn_unresolved
        {"root-signed-out", [&] { harness->operations().lock()->signed_in = false; }, "failed"},  // auth_required
        {"root-model",
         [&] {
             model_defaults::Record const waiting{.role = model_defaults::Role::principal,
                                                  .last_applied = {"gpt-6.1-sol", "medium"},
                                                  .preserved = false,
                                                  .pending = model_defaults::Choice{"gpt-6.1-terra", std::nullopt}};
             harness->models().put_default_record(
                 "root-model", Json::parse(model_defaults::record_to_json(waiting).dump()));
         },
         "failed"},  // default_model_mismatch: recorded, then failed before sending
        {"root-gate", [&] { service->on_identity = [&] { ++service->gate.accepted_changes; }; }, "failed"},
        {"root-silent", [] {}, "uncertain"},  // no answer within the request time
        {"root-gone", [] {}, "uncertain"},    // the engine ends while the request is out: last
    };
    auto const policy_folder = dir.path() / "workspaces" / "root-policy";
    std::filesystem::create_directories(policy_folder);
    scenario.rule({.method = "config/read",
                   .params = Json{{"includeLayers", true}, {"cwd", std::filesystem::canonical(policy_folder).string()}},
                   .nth = 2,
                   .then = {step::reply(mismatched_policy)}});
    scenario.rule({.method = "turn/start", .params = Json{{"threadId", "root-silent"}}, .then = {}});
    scenario.rule({.method = "turn/start", .params = Json{{"threadId", "root-gone"}}, .then = {step::exit(1)}});
    start();

    int n = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.root);
        std::string const chat = "chat-" + std::to_string(++n);
        add_root(c.root, chat);
        adopt("child-of-" + c.root, c.root, "t1");
        pend("child-of-" + c.root, "t1", "message", n);
        c.arrange();
        ZOLK_EXPECT_OK(deliver(chat, pending()));
        harness->operations().lock()->signed_in = true;
        service->on_identity = nullptr;

        auto const callbacks = Json::parse(rows("SELECT state,operation,turn FROM zolk_subagent_callbacks WHERE root=?1",
                                                c.root));
        ASSERT_EQ(callbacks.size(), 1u);
        // The harness agrees: no operation, or a failed one, unless the request went out.
        auto const key = callbacks[0]["operation"].get<std::string>();
        auto const recorded = harness->operations().lock()->operations;
        auto const found = recorded.find(key);
        if (c.settled == std::string_view("uncertain"))
            EXPECT_TRUE(found != recorded.end() && found->second.state == TurnState::uncertain);
        else
            EXPECT_TRUE(found == recorded.end() || found->second.state == TurnState::failed);
        EXPECT_EQ(callbacks[0]["state"], c.settled);
        EXPECT_TRUE(callbacks[0]["turn"].is_null());
        EXPECT_EQ(rows("SELECT status,turn_id FROM desktop_actions WHERE id=?1",
                       callbacks[0]["operation"].get<std::string>()),
                  R"([{"status":")" + std::string(c.settled) + R"(","turn_id":null}])");
        EXPECT_EQ(rows("SELECT state FROM desktop_chats WHERE id=?1", chat),
                  std::string(R"([{"state":")") + (c.settled == std::string_view("failed") ? "error" : "uncertain") +
                      R"("}])");
    }
    // Only the two requests that went out reached the engine.
    auto const starts = sent("turn/start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0]["threadId"], "root-silent");
    EXPECT_EQ(starts[1]["threadId"], "root-gone");
}

// A prepare refused by the chat fails the claimed batch and answers the refusal.
TEST_F(CallbackDelivery, ARefusedPrepareFailsTheClaimedBatch)
{
    start();
    add_root(kRoot, kChat);
    adopt("c-1", kRoot, "t1");
    pend("c-1", "t1", "message", 1);
    auto const batch = pending();
    exec("UPDATE desktop_chats SET state='working'");

    EXPECT_TRUE(is_error(deliver(kChat, batch), "state_conflict", 409,
                         "El chat sigue ocupado; el aviso permanece en cola."));
    EXPECT_EQ(callback_states(), R"([{"row":"c-1/t1/message","state":"failed","turn":null}])");
    EXPECT_TRUE(sent("turn/start").empty());
}

// Reading a child for its root refreshes the child from its last turn, as that turn's own notice would have.
TEST_F(CallbackDelivery, ReadingAChildRefreshesItFromItsLastTurn)
{
    struct Case {
        std::string child;
        Json turns;
        std::string status;  // the child's recorded status after the read
    };
    std::vector<Case> const cases = {
        {"k-run", Json::array({child_turn("t1", "inProgress", std::nullopt)}), "working"},
        {"k-stop", Json::array({child_turn("t1", "interrupting", std::nullopt)}), "stopping"},
        {"k-done", Json::array({child_turn("t1", "failed", "x"), child_turn("t2", "completed", "Hecho")}), "idle"},
        {"k-fail", Json::array({child_turn("t1", "failed", std::nullopt)}), "error"},
        {"k-none", Json::array(), "working"},  // as adopted: no turn, nothing refreshed
    };
    for (auto const& c : cases)
        child_reads(c.child, kRoot, c.turns);
    scenario.rule({.method = "thread/read",
                   .params = Json{{"threadId", "k-odd"}},
                   .then = {step::reply(Json{{"thread", child_thread("k-run", kRoot)}})}});
    start();
    add_root(kRoot, kChat);
    add_thread("root-2", "root-2");
    for (auto const& c : cases)
        adopt(c.child, kRoot);
    adopt("k-odd", kRoot);
    adopt("k-elsewhere", "root-2");

    for (auto const& c : cases) {
        SCOPED_TRACE(c.child);
        auto const revision = harness->journal().revision();
        auto const answer = ZOLK_ASSERT_OK(run(read_subagent_thread(harness, kRoot, c.child)));
        EXPECT_EQ(answer["read_only"], true);
        EXPECT_EQ(answer["agent"]["id"], c.child);
        EXPECT_EQ(answer["agent"]["status"], c.status);
        EXPECT_EQ(subagents_harness::subagents_snapshot(*harness).at(c.child).status, c.status);
        EXPECT_EQ(answer["history"]["turns"].size(), c.turns.size());
        if (c.turns.empty())
            EXPECT_EQ(harness->journal().revision(), revision);
        else
            EXPECT_GT(harness->journal().revision(), revision);
    }
    auto const done = ZOLK_ASSERT_OK(run(read_subagent_thread(harness, kRoot, "k-done")));
    EXPECT_EQ(done["history"]["messages"].back()["body"], "Hecho");

    auto const reads = sent("thread/read").size();
    EXPECT_TRUE(is_error(run(read_subagent_thread(harness, kRoot, "k-elsewhere")), "subagent_scope_denied", 409,
                         kGenericErrorMessage));
    EXPECT_TRUE(is_error(run(read_subagent_thread(harness, "root-9", "k-run")), "thread_denied", 409,
                         "Esta conversación no pertenece al perfil de Zolk."));
    EXPECT_EQ(sent("thread/read").size(), reads);  // both refused before the engine was asked
    EXPECT_TRUE(is_error(run(read_subagent_thread(harness, kRoot, "k-odd")), "thread_mismatch", 409,
                         kGenericErrorMessage));
}

// The timeline lists the root's callbacks and marks the answers of the turns that delivered them, and only those.
TEST_F(CallbackDelivery, TheTimelineMarksTheAnswersOfCallbackTurns)
{
    add_root(kRoot, kChat);
    adopt("c-1", kRoot, "t1");
    pend("c-1", "t1", "completion", 1);
    pend("c-1", "t1", "message", 2);
    std::vector<std::string> const first{pending()[0].id};
    ZOLK_ASSERT_OK(subagent_callbacks::claim_subagent_callbacks(store(), first, "op-1"));
    ZOLK_ASSERT_OK(subagent_callbacks::finish_subagent_callbacks(store(), "op-1", "delivered", "rt-1"));

    Json const bare{{"id", kChat}, {"messages", Json::array({Json{{"role", "assistant"}, {"turn_id", "rt-1"}}})}};
    Json page = bare;
    ZOLK_ASSERT_OK(subagent_callback_timeline(store(), page));
    EXPECT_EQ(page, bare);

    page = Json{{"id", kChat},
                {"thread_id", kRoot},
                {"messages", Json::array({Json{{"role", "assistant"}, {"turn_id", "rt-1"}, {"origin", "engine"}},
                                          Json{{"role", "user"}, {"turn_id", "rt-1"}},
                                          Json{{"role", "assistant"}, {"turn_id", "rt-2"}},
                                          Json{{"role", "assistant"}}})},
                {"native_timeline", Json::array({Json{{"type", "agentMessage"}, {"turn_id", "rt-1"}}})}};
    ZOLK_ASSERT_OK(subagent_callback_timeline(store(), page));
    Json const provenance{{"source", "native_subagent_callback"}, {"chat_id", kChat}, {"human_authorization", false}};
    EXPECT_EQ(page["subagent_callbacks"].size(), 2u);
    EXPECT_EQ(page["subagent_callbacks"][0]["kind"], "message");  // newest first
    EXPECT_EQ(page["subagent_callbacks"][1]["turn_id"], "rt-1");
    auto const& messages = page["messages"];
    EXPECT_EQ(messages[0]["origin"], "subagent_callback");
    EXPECT_EQ(messages[0]["provenance"], provenance);
    for (int i : {1, 2, 3})
        EXPECT_FALSE(messages[i].contains("provenance")) << i;
    EXPECT_EQ(page["native_timeline"][0]["origin"], "subagent_callback");
    EXPECT_FALSE(page.contains("activity"));

    Json other{{"id", "chat-2"}, {"thread_id", "root-2"}, {"messages", Json::array({Json{{"role", "assistant"}, {"turn_id", "rt-1"}}})}};
    ZOLK_ASSERT_OK(subagent_callback_timeline(store(), other));
    EXPECT_EQ(other["subagent_callbacks"], Json::array());
    EXPECT_FALSE(other["messages"][0].contains("origin"));
}

}  // namespace
}  // namespace zolk::subagent_callbacks_service
