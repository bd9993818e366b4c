#include "harness/turns/turn_model.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/threads/thread_models.hpp"
#include "harness/threads/thread_models.hpp"
#include "model_fixture.hpp"
#include "turn_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;

using model_defaults::Choice;
using model_defaults::Record;
using model_defaults::Role;
using testing::account_answer;
using testing::model_entry;
using testing::plus_account;
using zolk::testing::is_error;

// The plan's default for a principal chat of a Plus account, which the catalogue below lists.
Choice const kPlanDefault{"gpt-6.1-sol", "medium"};

Json catalog_page()
{
    return Json{{"data", {model_entry("gpt-6.1-sol"), model_entry("gpt-6-luna"), model_entry("gpt-6.1-terra")}}};
}

Record following(Choice last_applied) { return Record{Role::principal, std::move(last_applied), false, std::nullopt}; }

struct TurnModel : testing::TurnFixture {
    // Runs the model step on a request that names only the thread; answers the request as it came out.
    Result<Json> select(std::string const& thread_id)
    {
        Json request = {{"threadId", thread_id}};
        auto const selected = run(select_turn_model(*harness, thread_id, request));
        if (!selected)
            return std::unexpected(selected.error());
        return request;
    }

    void set_engine(std::string engine)
    {
        auto program = harness->connection().program();
        program.engine = std::move(engine);
        harness->connection().set_program(std::move(program));
    }
};

TEST_F(TurnModel, TheRoleDefaultIsRefreshedAndTheThreadsOwnChoiceDecides)
{
    create(testing::settle_settings());
    scenario.on("account/read", {step::reply(account_answer(plus_account()))})
        .on("model/list", {step::reply(catalog_page())});
    struct Case {
        char const* name;
        std::optional<Record> record;
        std::optional<Choice> own;
        std::string engine = "codex";
        Json written;                         // the members the step adds to the request
        std::optional<Record> record_after;  // the thread's entry afterwards
        bool asks_plan = false;              // the account was read for the plan's default
        bool journaled = false;              // the journal holds `record_after`
    };
    Record const moved = following({"gpt-6-luna", "high"});
    Record const refreshed = following(kPlanDefault);
    Record preserved = following({"gpt-5-old", "low"});
    preserved.preserved = true;
    std::vector<Case> const cases{
        {.name = "neither a default nor a choice", .written = Json::object()},
        {.name = "a preserved default", .record = preserved, .written = Json::object(), .record_after = preserved},
        {.name = "a default still as applied",
         .record = refreshed,
         .written = {{"effort", "medium"}, {"model", "gpt-6.1-sol"}},
         .record_after = refreshed,
         .asks_plan = true},
        {.name = "a default that moved",
         .record = moved,
         .written = {{"effort", "medium"}, {"model", "gpt-6.1-sol"}},
         .record_after = refreshed,
         .asks_plan = true,
         .journaled = true},
        {.name = "a default and the thread's own choice",
         .record = moved,
         .own = Choice{"gpt-6-luna", "high"},
         .written = {{"effort", "high"}, {"model", "gpt-6-luna"}},
         .record_after = refreshed,
         .asks_plan = true,
         .journaled = true},
        {.name = "an own choice the catalogue lists as a newer version",
         .own = Choice{"gpt-6-sol", "high"},
         .written = {{"effort", "high"}, {"model", "gpt-6.1-sol"}}},
        {.name = "an own choice without effort",
         .own = Choice{"gpt-6-luna", std::nullopt},
         .written = {{"effort", nullptr}, {"model", "gpt-6-luna"}}},
        {.name = "a Claude thread without its own choice",
         .record = moved,
         .engine = "claude",
         .written = {{"effort", "medium"}, {"model", "gpt-6.1-sol"}, {"zolkModel", true}},
         .record_after = refreshed,
         .asks_plan = true,
         .journaled = true},
        {.name = "a Claude thread with its own choice",
         .own = Choice{"gpt-6-luna", "low"},
         .engine = "claude",
         .written = {{"effort", "low"}, {"model", "gpt-6-luna"}}},
    };
    add_thread("t");
    connect();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string const thread_id = "t-" + std::to_string(i);
        if (c.record)
            store_choice_record(*harness, thread_id, *c.record);
        set_thread_model_choice(*harness, thread_id, c.own);
        set_engine(c.engine);
        std::size_t const account_reads = sent("account/read").size();

        Json const request = ZOLK_ASSERT_OK(select(thread_id));
        Json expected = c.written;
        expected["threadId"] = thread_id;
        EXPECT_TRUE(json_strict_equal(request, expected)) << request;
        EXPECT_EQ(copy_choice_record(*harness, thread_id), c.record_after);
        if (c.journaled)
            EXPECT_EQ(journaled_model_record(thread_id), c.record_after);
        // The plan is asked, once for the default and once to confirm the account, only for a default followed.
        EXPECT_EQ(sent("account/read").size() - account_reads, c.asks_plan ? 2u : 0u);
    }
}

TEST_F(TurnModel, WithoutAKnownPlanOrACatalogueTheOwnChoiceGoesOutAsSet)
{
    create(testing::settle_settings());
    scenario.on("account/read", {step::reply(account_answer(nullptr))})
        .on("model/list", {step::error(-32000, "no catalogue")});
    add_thread("t");
    connect();

    Record const moved = following({"gpt-6-luna", "high"});
    store_choice_record(*harness, "t-own", moved);
    set_thread_model_choice(*harness, "t-own", Choice{"gpt-6-sol", "high"});
    store_choice_record(*harness, "t-default", moved);

    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(select("t-own")),
                                  Json{{"effort", "high"}, {"model", "gpt-6-sol"}, {"threadId", "t-own"}}));
    EXPECT_TRUE(json_strict_equal(ZOLK_ASSERT_OK(select("t-default")), Json{{"threadId", "t-default"}}));
    // No plan, no default: the entries stay as they were.
    EXPECT_EQ(copy_choice_record(*harness, "t-own"), moved);
    EXPECT_EQ(copy_choice_record(*harness, "t-default"), moved);
    EXPECT_EQ(sent("account/read").size(), 2u);
}

TEST_F(TurnModel, ADefaultIsNeverReplacedByASubstituteOrSentForAnotherAccount)
{
    create(testing::settle_settings());
    scenario.rule({.method = "account/read", .nth = 3, .then = {step::reply(account_answer(plus_account("bea@example.com")))}})
        .on("account/read", {step::reply(account_answer(plus_account()))})
        .rule({.method = "model/list", .nth = 1, .then = {step::reply(Json{{"data", "x"}})}})
        .on("model/list", {step::reply(catalog_page())});
    add_thread("t");
    connect();

    // A change of the default that the engine has not confirmed yet: nothing is asked and nothing is sent.
    Record pending = following(kPlanDefault);
    pending.pending = Choice{"gpt-6-luna", "high"};
    store_choice_record(*harness, "t-pending", pending);
    EXPECT_TRUE(is_error(select("t-pending"), "default_model_mismatch", 409,
                         "El motor todavía no confirmó el modelo y razonamiento solicitados. El mensaje no se enviará "
                         "con una sustitución."));
    EXPECT_TRUE(sent("account/read").empty());

    // The plan's catalogue cannot be read.
    store_choice_record(*harness, "t", following({"gpt-6-luna", "high"}));
    EXPECT_TRUE(is_error(select("t"), "model_catalog_invalid", 409,
                         "El motor no devolvió un catálogo de modelos válido. Zolk conserva el modelo elegido; no se "
                         "ha probado una restricción de la cuenta."));

    // The account changed while the default was read: the new default is kept for the thread, but not sent.
    EXPECT_TRUE(is_error(select("t"), "model_account_changed", 409,
                         "La cuenta cambió mientras se preparaba el mensaje. Reintente cuando esté estable."));
    EXPECT_EQ(journaled_model_record("t"), following(kPlanDefault));
}

}  // namespace
}  // namespace zolk::harness
