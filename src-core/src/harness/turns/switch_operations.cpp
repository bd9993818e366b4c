#include "harness/turns/switch_operations.hpp"

#include <algorithm>
#include <map>

#include "accounts/accounts_registry.hpp"
#include "foundation/state_file.hpp"
#include "harness/harness_errors.hpp"

namespace zolk::harness {

namespace fs = std::filesystem;

namespace {

// engine name -> account id -> the time its usage limit resets, in seconds since 1970.
using AccountLimits = std::map<std::string, std::map<std::string, std::uint64_t, std::less<>>, std::less<>>;

bool is_file_at(fs::path const& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// `account-limits.json`: an object of engines, each an object of account ids to whole seconds. Anything else,
// anywhere in it, reads as no limits at all.
AccountLimits read_account_limits(fs::path const& folder)
{
    auto const text = read_file_if_present(folder / "account-limits.json");
    if (!text || !*text)
        return {};
    auto const parsed = parse_json(**text);
    if (!parsed || !parsed->is_object())
        return {};
    AccountLimits limits;
    for (auto const& [engine, accounts] : parsed->items()) {
        if (!accounts.is_object())
            return {};
        auto& engine_limits = limits[engine];
        for (auto const& [account, reset] : accounts.items()) {
            if (!reset.is_number_unsigned())
                return {};
            engine_limits.emplace(account, reset.get<std::uint64_t>());
        }
    }
    return limits;
}

// A Codex account's sign-in file: the engine's own for the active account, else the one saved for the account.
bool codex_account_signed_in(fs::path const& folder, accounts::EngineAccounts const& codex, std::string const& id)
{
    if (id == codex.active && is_file_at(folder / "codex" / "auth.json"))
        return true;
    return is_file_at(folder / "codex-accounts" / id / "auth.json");
}

// An Antigravity account has a stored Gemini API key or a finished Google sign-in in its folder.
bool antigravity_signed_in(fs::path const& folder, std::string const& id)
{
    fs::path const account = id == "default" ? folder / "antigravity" : folder / "antigravity-accounts" / id;
    return is_file_at(account / "zolk-gemini-key") || is_file_at(account / "zolk-google");
}

}  // namespace

std::vector<std::optional<model_family::ModelFamily>> catalog_model_families(std::span<Json const> entries)
{
    std::vector<std::optional<model_family::ModelFamily>> families;
    families.reserve(entries.size());
    for (auto const& entry : entries) {
        auto const model = json_string_member(entry, "model");
        families.push_back(model ? std::optional(model_family::parse_model_family(*model)) : std::nullopt);
    }
    return families;
}

std::optional<CoreError> history_save_failed_error(std::optional<CoreError> const& save_error,
                                                   std::string_view chat_text)
{
    if (!save_error)
        return std::nullopt;
    std::string message = "No se pudo guardar en Zolk el historial de «";
    message += chat_text;
    message += "» antes de cambiar de motor (";
    message += save_error->message;
    message += "). El motor sigue igual; vuelve a intentarlo en un momento.";
    return history_save_failed(std::move(message));
}

Result<std::optional<std::string>> next_switch_account(fs::path const& accounts_folder, std::string_view engine,
                                                       std::uint64_t now_secs)
{
    if (engine != "codex" && engine != "antigravity" && engine != "claude")
        return std::unexpected(invalid_input("Motor desconocido."));
    if (engine == "claude")
        return std::nullopt;

    auto const registry = accounts::load_accounts(accounts_folder);
    auto const& record = engine == "codex" ? registry.codex : registry.antigravity;
    std::optional<AccountLimits> limits;  // read once, at the first signed-in candidate
    for (auto const& account : record.accounts) {
        if (account.id == record.active)
            continue;
        bool const signed_in = engine == "codex" ? codex_account_signed_in(accounts_folder, record, account.id)
                                                 : antigravity_signed_in(accounts_folder, account.id);
        if (!signed_in)
            continue;
        if (!limits)
            limits = read_account_limits(accounts_folder);
        auto const engine_limits = limits->find(engine);
        if (engine_limits != limits->end()) {
            auto const reset = engine_limits->second.find(account.id);
            if (reset != engine_limits->second.end() && now_secs < reset->second)
                continue;
        }
        return account.id;
    }
    return std::nullopt;
}

}  // namespace zolk::harness
