#include <gtest/gtest.h>

#include "chat_models/model_settings.hpp"
#include "harness/accounts/model_catalog.hpp"
#include "model_defaults/account_fingerprint.hpp"
#include "model_defaults/model_plan_file.hpp"
#include "model_fixture.hpp"

namespace zolk::harness {
namespace {

namespace step = zolk::testing::fake_step;
using model_defaults::Choice;
using model_defaults::Role;
using testing::account_answer;
using testing::model_entry;
using testing::plus_account;
using zolk::testing::FakeEngineScenario;
using zolk::testing::is_error_code;

struct ModelCatalog : testing::ModelFixture {
    Result<std::vector<Json>> open_listing() { return run(fetch_model_catalog(*harness)); }
    Result<std::optional<ModelBinding>> bound(Role role) { return run(resolve_account_model(*harness, role)); }

    std::vector<std::string> models_of(std::vector<Json> const& entries)
    {
        std::vector<std::string> out;
        for (auto const& entry : entries)
            out.push_back(entry.value("model", ""));
        return out;
    }
    std::size_t listings(bool hidden)
    {
        std::size_t count = 0;
        for (auto const& params : received("model/list"))
            count += params.value("includeHidden", !hidden) == hidden ? 1 : 0;
        return count;
    }
};

TEST_F(ModelCatalog, OpenListingStartsTheEngineAndPagesByCursorKeepingEntriesWhole)
{
    create();
    Json const old_sol = model_entry("gpt-6-sol");
    Json luna = model_entry("gpt-6-luna");
    luna["isDefault"] = true;
    luna["description"] = "kept as sent";
    Json page1 = {{"data", {old_sol, luna}}, {"nextCursor", "c1"}};
    Json page2 = {{"data", {model_entry("gpt-6.1-sol")}}, {"nextCursor", nullptr}};
    scenario.rule({.method = "model/list", .params = Json{{"cursor", nullptr}}, .then = {step::reply(page1)}})
        .rule({.method = "model/list", .params = Json{{"cursor", "c1"}}, .then = {step::reply(page2)}});
    scenario.write();

    auto const entries = ZOLK_ASSERT_OK(run(list_models(harness)));
    // The older sol is superseded by 6.1 on the later page; luna is another family.
    ASSERT_EQ(models_of(entries), (std::vector<std::string>{"gpt-6-luna", "gpt-6.1-sol"}));
    EXPECT_TRUE(json_strict_equal(entries[0], luna));

    std::vector<std::string> asked;
    for (auto const& params : received("model/list"))
        asked.push_back(compact_json(params));
    EXPECT_EQ(asked, (std::vector<std::string>{R"({"cursor":null,"includeHidden":false,"limit":100})",
                                               R"({"cursor":"c1","includeHidden":false,"limit":100})"}));
}

TEST_F(ModelCatalog, WithoutAnEngineTheListingFailsAsItsRequest)
{
    create();
    EXPECT_TRUE(is_error_code(open_listing(), "disconnected"));
}

// The open listing takes what it gets; the account-bound check refuses a catalogue it cannot see whole.
TEST_F(ModelCatalog, OddCataloguesEndTheOpenListingQuietlyAndFailTheAccountBoundCheck)
{
    struct Case {
        char const* name;
        std::vector<Json> pages;  // page i answers the cursor null, then "c<i>"
        std::size_t open_entries;
        std::size_t open_requests;
        std::optional<std::string> bound_error;
        std::size_t bound_requests;
    };
    Json const sol = model_entry("gpt-6.1-sol");
    std::vector<Json> twenty_one;
    for (int i = 0; i <= 20; ++i)
        twenty_one.push_back(Json{{"data", {i == 0 ? sol : model_entry(std::string("fam") + char('a' + i))}},
                                  {"nextCursor", "c" + std::to_string(i + 1)}});
    std::vector<Case> const cases{
        {"one page", {Json{{"data", {sol}}}}, 1, 1, std::nullopt, 1},
        {"empty data", {Json{{"data", Json::array()}}}, 0, 1, "default_model_unavailable", 1},
        {"no data", {Json{{"nextCursor", "c1"}}, Json{{"data", {sol}}}}, 1, 2, "model_catalog_invalid", 1},
        {"answer not an object", {Json(nullptr)}, 0, 1, "model_catalog_invalid", 1},
        {"repeated cursor",
         {Json{{"data", {sol}}, {"nextCursor", "c1"}}, Json{{"data", {model_entry("other")}}, {"nextCursor", "c1"}}},
         2, 2, "model_catalog_incomplete", 2},
        {"twenty pages", twenty_one, 20, 20, "model_catalog_incomplete", 20},
    };
    create();
    for (auto const& c : cases) {
        FakeEngineScenario next(core_dir() / "codex");
        next.on("account/read", {step::reply(account_answer(plus_account()))});
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            Json const cursor = i == 0 ? Json(nullptr) : Json("c" + std::to_string(i));
            next.rule({.method = "model/list", .params = Json{{"cursor", cursor}}, .then = {step::reply(c.pages[i])}});
        }
        restart(next);

        auto const open = open_listing();
        ASSERT_TRUE(open.has_value()) << c.name << ": " << open.error();
        EXPECT_EQ(open->size(), c.open_entries) << c.name;
        EXPECT_EQ(listings(false), c.open_requests) << c.name;

        auto const binding = bound(Role::agent);
        if (c.bound_error) {
            EXPECT_TRUE(is_error_code(binding, *c.bound_error)) << c.name;
        } else {
            ASSERT_TRUE(binding.has_value() && binding->has_value()) << c.name;
            EXPECT_EQ((*binding)->choice, (Choice{"gpt-6.1-sol", "medium"})) << c.name;
        }
        EXPECT_EQ(listings(true), c.bound_requests) << c.name;
    }
}

TEST_F(ModelCatalog, AccountsWithoutAKnownPlanGiveNoBindingAndListNothing)
{
    create();
    std::vector<Json> const accounts{nullptr, Json{{"type", "apiKey"}},
                                     Json{{"type", "rezivod"}, {"email", "a@b.c"}, {"planType", "free"}}};
    for (std::size_t i = 0; i < accounts.size(); ++i)
        scenario.rule({.method = "account/read", .nth = i + 1, .then = {step::reply(account_answer(accounts[i]))}});
    connect();
    for (auto const& account : accounts) {
        auto const binding = ZOLK_ASSERT_OK(bound(Role::principal));
        EXPECT_FALSE(binding.has_value()) << account;
    }
    EXPECT_TRUE(received("model/list").empty());
    EXPECT_FALSE(std::filesystem::exists(core_dir() / "model-plan.json"));
}

TEST_F(ModelCatalog, TheAccountBoundCheckFindsAHiddenRoleDefaultAndBindsItToAccountAndConnection)
{
    create();
    ZOLK_ASSERT_OK(chat_models::write_model_settings(
        dir.path(), Json{{"defaults", {{"codex", {{"agent", {{"model", "gpt-6-secret"}, {"effort", "high"}}}}}}}}));
    Json const visible = {{"data", {model_entry("gpt-6.1-sol")}}};
    Json const all = {{"data", {model_entry("gpt-6.1-sol"), model_entry("gpt-6-secret")}}};
    scenario.on("account/read", {step::reply(account_answer(plus_account()))})
        .rule({.method = "model/list", .params = Json{{"includeHidden", true}}, .then = {step::reply(all)}})
        .rule({.method = "model/list", .params = Json{{"includeHidden", false}}, .then = {step::reply(visible)}});
    connect();

    auto const agent = ZOLK_ASSERT_OK(bound(Role::agent));
    ASSERT_TRUE(agent.has_value());
    EXPECT_EQ(*agent, (ModelBinding{Choice{"gpt-6-secret", "high"}, model_defaults::account_fingerprint(plus_account()),
                                    harness->operations().connection()}));
    EXPECT_EQ(models_of(ZOLK_ASSERT_OK(open_listing())), std::vector<std::string>{"gpt-6.1-sol"});

    // The principal has no stored default: the plan's built-in choice, which the catalogue lists.
    auto const principal = ZOLK_ASSERT_OK(bound(Role::principal));
    ASSERT_TRUE(principal.has_value());
    EXPECT_EQ(principal->choice, (Choice{"gpt-6.1-sol", "medium"}));

    for (auto const& params : received("account/read"))
        EXPECT_EQ(compact_json(params), R"({"refreshToken":false})");
    EXPECT_EQ(model_defaults::read_model_plan(dir.path(), "codex").value("plan", ""), "plus20");
}

}  // namespace
}  // namespace zolk::harness
