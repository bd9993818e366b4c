#include "harness/accounts/account_notices.hpp"

#include <fstream>

#include "harness/notification_fixture.hpp"

namespace zolk::harness {
namespace {

using engine_state::ConnectionId;
using engine_state::PendingLogin;

class AccountNotices : public NotificationFixture {
protected:
    void notify(std::string_view method, Json const& params, std::optional<ConnectionId> from = {})
    {
        handle_account_notification(*harness, from.value_or(generation), method, params);
    }

    bool signed_in() { return harness->operations().lock()->signed_in; }

    void write_accounts(std::string_view text)
    {
        std::ofstream(core_dir / "accounts.json") << text;
    }
};

TEST_F(AccountNotices, AnAccountChangeSignsInOnlyForAccountKindsThatRunTurns)
{
    struct Case {
        Json params;
        bool signed_in;
    } const cases[] = {
        {{{"authMode", "rezivod"}}, true},
        {{{"authMode", "claude"}}, true},
        {{{"authMode", "antigravity"}}, true},
        {{{"authMode", "apiKey"}}, false},
        {{{"authMode", "Rezivod"}}, false},
        {{{"authMode", nullptr}}, false},
        {Json::object(), false},
        {nullptr, false},
    };
    std::uint64_t epoch = harness->accounts().epoch();
    for (auto const& c : cases) {
        harness->operations().lock()->signed_in = !c.signed_in;
        notify("account/updated", c.params);
        EXPECT_EQ(signed_in(), c.signed_in) << c.params;
        EXPECT_EQ(harness->accounts().epoch(), ++epoch) << c.params;
    }
}

TEST_F(AccountNotices, ACompletionOfThePendingLoginSettlesItsOutcomeAndCeremony)
{
    for (Json const& success : {Json(true), Json(false), Json("true"), Json(nullptr)}) {
        bool const succeeded = success.is_boolean() && success.get<bool>();
        {
            auto state = harness->operations().lock();
            state->signed_in = !succeeded;
            state->pending_login = PendingLogin{"login-1", generation};
        }
        harness->accounts().login_records()->ceremony =
            LoginCeremony{"login-1", Json{{"loginId", "login-1"}}, generation};
        notify("account/login/completed", Json{{"loginId", "login-1"}, {"success", success}});
        EXPECT_EQ(signed_in(), succeeded) << success;
        EXPECT_FALSE(harness->operations().lock()->pending_login) << success;
        EXPECT_FALSE(harness->accounts().login_records()->ceremony) << success;
    }
}

TEST_F(AccountNotices, ACompletionOfAnotherLoginOrConnectionChangesNothing)
{
    ConnectionId const old_connection = ConnectionId::fresh();
    struct Case {
        Json params;
        ConnectionId from;
    } const cases[] = {
        {{{"loginId", "login-2"}, {"success", true}}, generation},
        {{{"loginId", "login-1"}, {"success", true}}, old_connection},  // a superseded connection
        {{{"loginId", 1}, {"success", true}}, generation},
        {{{"success", true}}, generation},
    };
    for (auto const& c : cases) {
        harness->operations().lock()->pending_login = PendingLogin{"login-1", generation};
        harness->accounts().login_records()->ceremony = LoginCeremony{"login-1", Json::object(), generation};
        notify("account/login/completed", c.params, c.from);
        EXPECT_FALSE(signed_in()) << c.params;
        EXPECT_TRUE(harness->operations().lock()->pending_login) << c.params;
        EXPECT_TRUE(harness->accounts().login_records()->ceremony) << c.params;
    }
    // The pending login's match leaves a ceremony of another login or connection alone.
    for (auto const& ceremony : {LoginCeremony{"login-9", Json::object(), generation},
                                 LoginCeremony{"login-1", Json::object(), old_connection}}) {
        harness->operations().lock()->pending_login = PendingLogin{"login-1", generation};
        harness->accounts().login_records()->ceremony = ceremony;
        notify("account/login/completed", Json{{"loginId", "login-1"}, {"success", true}});
        EXPECT_TRUE(signed_in());
        EXPECT_TRUE(harness->accounts().login_records()->ceremony) << ceremony.login_id;
    }
}

TEST_F(AccountNotices, KeepsAtMostSixteenCompletionsWhileAStartIsOutstanding)
{
    // Nothing is outstanding on this connection: the completion is dropped.
    harness->accounts().login_records()->start_marker = LoginStartMarker{true, ConnectionId::fresh()};
    notify("account/login/completed", Json{{"loginId", "early-0"}, {"success", true}});
    harness->accounts().login_records()->start_marker = LoginStartMarker{false, generation};
    notify("account/login/completed", Json{{"loginId", "early-0"}, {"success", true}});
    EXPECT_TRUE(harness->accounts().login_records()->early_completions.empty());

    harness->accounts().login_records()->start_marker = LoginStartMarker{true, generation};
    for (int i = 1; i <= 20; ++i)
        notify("account/login/completed", Json{{"loginId", "early-" + std::to_string(i)}, {"success", i % 2 == 0}});
    auto const early = harness->accounts().login_records()->early_completions;
    ASSERT_EQ(early.size(), kMaxEarlyLoginCompletions);
    EXPECT_EQ(early.front().login_id, "early-1");
    EXPECT_FALSE(early.front().success);
    EXPECT_EQ(early.back().login_id, "early-16");
    EXPECT_TRUE(early.back().success);
    EXPECT_EQ(early.back().generation, generation);
    EXPECT_FALSE(signed_in());
}

TEST_F(AccountNotices, QueuesEachNumericLimitWindowForTheActiveCodexAccount)
{
    write_accounts(R"({"codex": {"active": "work", "accounts": [{"id": "home"}, {"id": "work"}]}})");
    notify("account/rateLimits/updated",
           Json{{"rateLimits",
                 {{"primary", {{"usedPercent", 42}, {"windowDurationMins", 10080}, {"resetsAt", 1.7e9}}},
                  {"secondary", {{"usedPercent", 12.5}, {"resetsAt", 1700000000}}}}}});
    // A window without a numeric use is skipped; the length names the window whatever its key.
    notify("account/rateLimits/updated",
           Json{{"rateLimits",
                 {{"primary", {{"usedPercent", "42"}}},
                  {"secondary", {{"usedPercent", 150}, {"windowDurationMins", 300}, {"resetsAt", 5}}}}}});
    notify("account/rateLimits/updated", Json{{"rateLimits", {{"primary", {{"usedPercent", 7}}}}}});
    write_accounts(R"({"codex": {"active": "gone", "accounts": [{"id": "home", "added_at": -1}]}})");
    notify("account/rateLimits/updated",
           Json{{"rateLimits", {{"primary", {{"usedPercent", 1}, {"windowDurationMins", 60}}}}}});
    drain_usage();

    auto const rows = usage_rows("SELECT engine,account,window,resets_at,used FROM usage_limits "
                                 "ORDER BY account,window,resets_at");
    Json const expected = Json::array({
        Json::array({"codex", "default", "five_hour", 0, 0.01}),  // a rejected registry: the default account
        Json::array({"codex", "work", "five_hour", 0, 0.07}),
        Json::array({"codex", "work", "five_hour", 5, 1.0}),  // over 100 percent is stored as all used
        Json::array({"codex", "work", "seven_day", 0, 0.42}),
        Json::array({"codex", "work", "seven_day", 1700000000, 0.125}),
    });
    EXPECT_TRUE(json_strict_equal(Json(rows), expected)) << Json(rows);
}

TEST_F(AccountNotices, CountsApplicationListChanges)
{
    auto const before = harness->accounts().apps_revision();
    note_apps_list_updated(*harness);
    note_apps_list_updated(*harness);
    EXPECT_EQ(harness->accounts().apps_revision(), before + 2);
    notify("app/list/updated", Json::object());  // not an account notice
    EXPECT_EQ(harness->accounts().apps_revision(), before + 2);
}

}  // namespace
}  // namespace zolk::harness
