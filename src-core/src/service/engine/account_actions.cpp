#include "service/engine/account_actions.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <string>

#include "accounts/accounts_registry.hpp"
#include "foundation/state_file.hpp"
#include "engines/engine_identity.hpp"
#include "harness/harness.hpp"
#include "service/dispatch/api_path_router.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"

namespace zolk::service {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 8> kEngineActions{"add",    "use",    "code",    "cancel",
                                                         "reopen", "remove", "relogin", "auto_switch"};

bool is_true(Json const& value) { return value.is_boolean() && value.get<bool>(); }

// One writer of accounts.json at a time in this process.
std::mutex& registry_write_lock()
{
    static std::mutex lock;
    return lock;
}

// Reads the registry's object, lets `change` edit it and writes it whole. A missing file starts empty; a file that
// holds anything else than a JSON object is kept for recovery and refused.
Result<void> update_registry(fs::path const& core_dir, std::function<void(Json&)> const& change)
{
    std::scoped_lock const lock(registry_write_lock());
    fs::path const path = core_dir / "accounts.json";
    ZOLK_TRY_ASSIGN(auto const bytes, read_file_if_present(path));
    Json registry = Json::object();
    if (bytes) {
        auto parsed = parse_json(*bytes);
        if (!parsed || !parsed->is_object())
            return std::unexpected(stored_data_invalid("El registro guardado requiere recuperación; no se sobrescribirá."));
        registry = std::move(*parsed);
    }
    change(registry);
    return write_file_atomically(path, compact_json(registry), TempName::AppendTmp);
}

accounts::EngineAccounts const& engine_record(accounts::Registry const& registry, std::string_view engine)
{
    if (engine == "claude")
        return registry.claude;
    if (engine == "antigravity")
        return registry.antigravity;
    return registry.codex;
}

Json engine_accounts_view(fs::path const& core_dir, std::string_view engine)
{
    auto const registry = accounts::load_accounts(core_dir);
    auto const& record = engine_record(registry, engine);
    Json listed = Json::array();
    for (auto const& account : record.accounts)
        listed.push_back(Json{{"id", account.id}});
    return Json{{"accounts", std::move(listed)},
                {"active", record.active},
                {"auto_switch", record.auto_switch},
                {"engine", std::string(engine)}};
}

// The engine's record as stored, completed from the normalised one so that a switch written alone still leaves a
// record the registry reader accepts.
Json& stored_engine_record(Json& registry, fs::path const& core_dir, std::string_view engine)
{
    Json& record = registry[std::string(engine)];
    if (!record.is_object()) {
        auto const registry_now = accounts::load_accounts(core_dir);
        auto const& normal = engine_record(registry_now, engine);
        Json listed = Json::array();
        for (auto const& account : normal.accounts)
            listed.push_back(Json{{"id", account.id}});
        record = Json{{"accounts", std::move(listed)}, {"active", normal.active}, {"auto_switch", normal.auto_switch}};
    }
    return record;
}

Result<Json> run_action(Service& service, Json const& body)
{
    fs::path const& core_dir = service.harness()->core_dir();
    Json const& action = json_member(body, "action");
    if (action == "limits") {
        if (json_member(body, "id") != "wait")
            return std::unexpected(invalid_input("Opción desconocida."));
        bool const wait = is_true(json_member(body, "on"));
        ZOLK_TRY(update_registry(core_dir, [&](Json& registry) {
            Json& limits = registry["limits"];
            if (!limits.is_object())
                limits = Json::object();
            limits["wait"] = wait;
        }));
        return Json{{"limits", {{"wait", accounts::load_accounts(core_dir).wait}}}};
    }

    ZOLK_TRY_ASSIGN(std::string_view const requested, require_str_field(body, "engine"));
    auto const engine = engines::known_engine_name(requested);
    if (!engine)
        return std::unexpected(invalid_input("Motor desconocido."));
    auto const named = action.is_string() ? std::ranges::find(kEngineActions, action.get_ref<std::string const&>())
                                          : kEngineActions.end();
    if (named == kEngineActions.end())
        return std::unexpected(invalid_input("Acción desconocida."));
    std::string_view const verb = *named;

    if (verb == "auto_switch") {
        bool const on = is_true(json_member(body, "on"));
        ZOLK_TRY(update_registry(core_dir, [&](Json& registry) {
            stored_engine_record(registry, core_dir, *engine)["auto_switch"] = on;
        }));
        return engine_accounts_view(core_dir, *engine);
    }
    if (verb == "relogin" && *engine == "codex")
        return std::unexpected(invalid_input("En Codex, añade la cuenta otra vez."));
    if (verb == "use" || verb == "remove" || verb == "relogin") {
        ZOLK_TRY_ASSIGN(std::string_view const id, require_str_field(body, "id"));
        auto const registry = accounts::load_accounts(core_dir);
        auto const& record = engine_record(registry, *engine);
        if (std::ranges::none_of(record.accounts, [&](auto const& account) { return account.id == id; }))
            return std::unexpected(account_unknown());
    }
    return std::unexpected(route_not_available());
}

}  // namespace

asio::awaitable<Result<Json>> handle_accounts_action(Service& service, Json const& body)
{
    co_return run_action(service, body);
}

}  // namespace zolk::service
