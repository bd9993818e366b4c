#include "harness/accounts/account_notices.hpp"

#include <limits>
#include <optional>
#include <string>

#include "harness/accounts/account_status.hpp"
#include "harness/connection/engine_readiness.hpp"
#include "harness/harness.hpp"

namespace zolk::harness {

namespace {

using engine_state::ConnectionId;

void note_account_updated(Harness& harness, Json const& params)
{
    harness.accounts().note_account_changed();
    harness.operations().lock()->signed_in = is_turn_capable_auth_mode(json_member(params, "authMode"));
}

void note_login_completed(Harness& harness, ConnectionId const& generation, Json const& params)
{
    Json const& login = json_member(params, "loginId");
    if (!login.is_string())
        return;
    auto const& login_id = login.get_ref<std::string const&>();
    Json const& outcome = json_member(params, "success");
    bool const success = outcome.is_boolean() && outcome.get<bool>();

    bool const matched = engine_state::complete_login(*harness.operations().lock(), generation, login_id, success);
    if (matched) {
        auto ceremony_records = harness.accounts().login_records();
        auto& ceremony = ceremony_records->ceremony;
        if (ceremony && ceremony->generation == generation && ceremony->login_id == login_id)
            ceremony.reset();
        return;
    }
    // The start request may still be waiting for its answer: the sign-in flow settles the completion then.
    bool outstanding = false;
    {
        auto marker_records = harness.accounts().login_records();
        auto& marker = marker_records->start_marker;
        outstanding = marker.unconfirmed && marker.generation == generation;
    }
    if (!outstanding)
        return;
    auto early_records = harness.accounts().login_records();
    auto& early = early_records->early_completions;
    if (early.size() < kMaxEarlyLoginCompletions)
        early.push_back(EarlyLoginCompletion{login_id, generation, success});
}

void note_rate_limits(Harness& harness, Json const& params)
{
    Json const& limits = json_member(params, "rateLimits");
    for (auto const& [key, default_name] : {std::pair<std::string_view, std::string_view>{"primary", "five_hour"},
                                            std::pair<std::string_view, std::string_view>{"secondary", "seven_day"}}) {
        Json const& window = json_member(limits, key);
        Json const& used = json_member(window, "usedPercent");
        if (!used.is_number())
            continue;
        std::string_view name = default_name;
        if (auto const minutes = json_signed_integer(json_member(window, "windowDurationMins"))) {
            if (*minutes == 300)
                name = "five_hour";
            else if (*minutes == 10080)
                name = "seven_day";
        }
        auto const account = active_account_id(harness);
        harness.usage().record_limit_reading("codex", account, name, used.get<double>() / 100.0,
                                                  json_signed_integer(json_member(window, "resetsAt")));
    }
}

}  // namespace

void handle_account_notification(Harness& harness, ConnectionId const& generation, std::string_view method,
                                 Json const& params)
{
    if (method == "account/updated")
        note_account_updated(harness, params);
    else if (method == "account/login/completed")
        note_login_completed(harness, generation, params);
    else if (method == "account/rateLimits/updated")
        note_rate_limits(harness, params);
}

void note_apps_list_updated(Harness& harness) { harness.accounts().note_apps_changed(); }

}  // namespace zolk::harness
