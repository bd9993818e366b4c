#include "harness/accounts/account_status.hpp"

#include "accounts/accounts_registry.hpp"
#include "harness/connection/engine_queries.hpp"
#include "harness/connection/engine_readiness.hpp"
#include "harness/harness.hpp"

namespace zolk::harness {

namespace {

constexpr std::string_view kExternalLoginNextAction =
    "Cuando la sesión esté iniciada, Zolk la detecta solo; tus borradores se conservan.";

Json const* find_member(Json const& value, std::string_view name)
{
    if (!value.is_object())
        return nullptr;
    auto const it = value.find(name);
    return it == value.end() ? nullptr : &*it;
}

// The blocker of an engine that signs in outside the program, or nothing when its capabilities do not say so.
std::optional<Json> external_login_blocker(Json const& capabilities)
{
    Json const* account = find_member(capabilities, "account");
    Json const* login = account ? find_member(*account, "login") : nullptr;
    if (!login || !login->is_string() || login->get_ref<std::string const&>() != "external")
        return std::nullopt;
    Json const* hint = find_member(*account, "loginHint");
    return Json{{"code", "login_external"},
                {"message", hint ? *hint : Json(nullptr)},
                {"next_action", kExternalLoginNextAction},
                {"user_action_available", false}};
}

}  // namespace

boost::asio::awaitable<Result<Json>> engine_account_status(std::shared_ptr<Harness> harness)
{
    auto readiness = co_await read_engine_readiness(harness);
    if (!readiness)
        co_return std::unexpected(std::move(readiness).error());
    Json status = std::move(*readiness);
    Json capabilities = engine_capabilities(*harness);
    status["engine"] = std::string(engine_name(*harness));
    // Without a usable account the readiness read left no blocker of its own.
    if (!json_strict_equal(status["state"], Json("connected"))) {
        if (auto blocker = external_login_blocker(capabilities))
            status["execution_blocker"] = std::move(*blocker);
    }
    status["capabilities"] = std::move(capabilities);
    co_return status;
}

std::string active_account_id(Harness& harness) { return accounts::load_accounts(harness.core_dir()).codex.active; }

}  // namespace zolk::harness
