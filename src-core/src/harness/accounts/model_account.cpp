#include "harness/accounts/model_account.hpp"

#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "model_defaults/account_fingerprint.hpp"
#include "model_defaults/model_plan_file.hpp"

namespace zolk::harness {

namespace asio = boost::asio;

asio::awaitable<Result<Json>> read_engine_account(Harness& harness)
{
    // A refresh would make the engine renew its tokens on every model check; the cached account is enough here.
    Json params = {{"refreshToken", false}};
    auto answer = co_await engine_request(harness, "account/read", std::move(params));
    if (!answer)
        co_return std::unexpected(answer.error());
    if (!answer->is_object())
        co_return Json(nullptr);
    auto const it = answer->find("account");
    co_return it == answer->end() ? Json(nullptr) : *it;
}

asio::awaitable<Result<PlanReading>> refresh_account_plan(std::shared_ptr<Harness> harness)
{
    auto connected = co_await connect_engine(harness);
    if (!connected)
        co_return std::unexpected(connected.error());
    auto account = co_await read_engine_account(*harness);
    if (!account)
        co_return std::unexpected(account.error());
    auto const tier = model_defaults::account_plan_tier(*account);
    if (!tier)
        co_return PlanReading{};
    (void)note_account_plan(*harness, *account, *tier);
    co_return PlanReading{tier, model_defaults::has_premium_plan(*account)};
}

bool note_account_plan(Harness& harness, Json const& account, model_defaults::AccountPlan tier)
{
    if (!model_defaults::has_premium_plan(account))
        return false;
    std::string const engine = harness.connection().engine();
    return model_defaults::record_account_plan(harness.root(), engine, tier, harness.clock().now_unix_ms());
}

asio::awaitable<Result<void>> check_model_account(Harness& harness, std::string account_fingerprint,
                                                  engine_state::ConnectionId generation)
{
    auto account = co_await read_engine_account(harness);
    if (!account)
        co_return std::unexpected(account.error());
    // Compared after the answer: a reconnection while the account was being read counts as a change too.
    if (harness.operations().connection() != generation)
        co_return std::unexpected(model_account_changed());
    if (model_defaults::account_fingerprint(*account) != account_fingerprint)
        co_return std::unexpected(model_account_changed());
    co_return Result<void>{};
}

}  // namespace zolk::harness
