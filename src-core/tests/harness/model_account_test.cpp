#include <gtest/gtest.h>

#include "foundation/state_file.hpp"
#include "harness/accounts/model_account.hpp"
#include "model_defaults/account_fingerprint.hpp"
#include "model_defaults/model_plan_file.hpp"
#include "model_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;
using model_defaults::AccountPlan;
using testing::account_answer;
using testing::plus_account;
using zolk::testing::FakeEngineScenario;
using zolk::testing::is_error;

constexpr std::string_view kAccountChanged =
    "La cuenta cambió mientras se preparaba el mensaje. Reintente cuando esté estable.";

struct ModelAccount : testing::ModelFixture {
    std::string recorded_plan() { return model_defaults::read_model_plan(dir.path(), "codex").value("plan", ""); }
};

TEST_F(ModelAccount, RefreshingReadsTheTierAndNotesOnlyPaidPlans)
{
    struct Case {
        Json account;
        PlanReading reading;
        std::string recorded_after;
    };
    std::vector<Case> const cases{
        {plus_account(), {AccountPlan::plus20, true}, "plus20"},
        {Json{{"type", "rezivod"}, {"planType", "enterprise"}}, {}, "plus20"},
        {Json{{"type", "claude"}, {"plan", "team"}}, {AccountPlan::claude_pro, false}, "plus20"},
        {Json{{"type", "claude"}, {"plan", "Max 20x"}}, {AccountPlan::claude_ultra, true}, "claude_ultra"},
        {nullptr, {}, "claude_ultra"},
    };
    create();
    for (std::size_t i = 0; i < cases.size(); ++i)
        scenario.rule({.method = "account/read", .nth = i + 1, .then = {step::reply(account_answer(cases[i].account))}});
    scenario.write();
    for (auto const& c : cases) {
        // The first refresh starts the engine itself.
        EXPECT_EQ(ZOLK_ASSERT_OK(run(refresh_account_plan(harness))), c.reading) << c.account;
        EXPECT_EQ(recorded_plan(), c.recorded_after) << c.account;
    }
    EXPECT_EQ(model_defaults::read_model_plan(dir.path(), "codex").value("previous", ""), "plus20");
    for (auto const& params : received("account/read"))
        EXPECT_EQ(compact_json(params), R"({"refreshToken":false})");
}

TEST_F(ModelAccount, NotingAPlanReportsOnlyAChangeAndLeavesAnUnchangedRecordAlone)
{
    create();
    EXPECT_FALSE(note_account_plan(*harness, plus_account(), AccountPlan::plus20));  // the first record
    // Mark the record: noting the same plan again must not rewrite it.
    auto const file = core_dir() / "model-plan.json";
    Json marked = model_defaults::read_model_plan(dir.path(), "codex");
    marked["since_ms"] = 5;
    ZOLK_ASSERT_OK(write_file_atomically(file, compact_json(Json{{"codex", marked}}), TempName::AppendTmp));

    EXPECT_FALSE(note_account_plan(*harness, plus_account(), AccountPlan::plus20));
    EXPECT_EQ(model_defaults::read_model_plan(dir.path(), "codex").value("since_ms", 0), 5);
    // A plan that does not count as paid is not noted.
    EXPECT_FALSE(note_account_plan(*harness, Json{{"type", "claude"}, {"plan", "team"}}, AccountPlan::claude_pro));
    EXPECT_EQ(recorded_plan(), "plus20");

    Json const pro = {{"type", "rezivod"}, {"email", "ana@example.com"}, {"planType", "pro"}};
    EXPECT_TRUE(note_account_plan(*harness, pro, AccountPlan::pro));
    EXPECT_EQ(recorded_plan(), "pro");
}

TEST_F(ModelAccount, TheCheckFailsWhenTheAccountOrTheConnectionChanged)
{
    Json const account = plus_account();
    Json with_plan_type = account;
    with_plan_type["planType"] = "pro";
    Json other_email = account;
    other_email["email"] = "otra@example.com";
    Json with_other_members = account;
    with_other_members["displayName"] = "Ana";
    struct Case {
        char const* name;
        Json read_back;
        bool changed;
    };
    std::vector<Case> const cases{
        {"same account", account, false},
        {"plan type", with_plan_type, true},
        {"sign-out", nullptr, true},
        {"e-mail", other_email, true},
        {"members outside the identity", with_other_members, false},
    };
    create();
    for (std::size_t i = 0; i < cases.size(); ++i)
        scenario.rule(
            {.method = "account/read", .nth = i + 1, .then = {step::reply(account_answer(cases[i].read_back))}});
    connect();
    auto const generation = harness->operations().connection();
    for (auto const& c : cases) {
        auto const checked = run(check_model_account(*harness, model_defaults::account_fingerprint(account), generation));
        if (c.changed)
            EXPECT_TRUE(is_error(checked, "model_account_changed", 409, kAccountChanged)) << c.name;
        else
            EXPECT_TRUE(checked.has_value()) << c.name;
    }

    // The same account on a new connection: the choice was made for a connection that is gone.
    FakeEngineScenario next(core_dir() / "codex");
    next.on("account/read", {step::reply(account_answer(account))});
    restart(next);
    EXPECT_TRUE(is_error(run(check_model_account(*harness, model_defaults::account_fingerprint(account), generation)),
                         "model_account_changed", 409, kAccountChanged));
}

}  // namespace
}  // namespace zolk::harness
