#include "accounts/accounts_registry.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/state_file.hpp"

namespace zolk::accounts {

namespace {

constexpr std::string_view kFileName = "accounts.json";
constexpr std::string_view kDefaultId = "default";
constexpr std::size_t kIdMaxChars = 32;

// Every key the registry's tables name; a repeat of one of them within one object rejects the file.
constexpr std::array<std::string_view, 13> kRegistryKeys{"claude", "codex", "antigravity", "limits",  "active",
                                                         "auto_switch", "accounts", "id", "email", "plan",
                                                         "added_at", "usage", "wait"};

bool is_account_id(std::string_view id)
{
    return !id.empty() && id.size() <= kIdMaxChars && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// Parses the file, refusing text that repeats a registry key within one object (the parser would keep one).
std::optional<Json> parse_registry_text(std::string_view text)
{
    if (json_text_depth(text) > kOutsideJsonMaxDepth)
        return std::nullopt;
    std::vector<std::set<std::string, std::less<>>> open_objects;
    bool repeated = false;
    auto const watch = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) {
            open_objects.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            if (!open_objects.empty())
                open_objects.pop_back();
        } else if (event == Json::parse_event_t::key && !open_objects.empty() && parsed.is_string()) {
            auto const& key = parsed.get_ref<std::string const&>();
            bool const named = std::ranges::find(kRegistryKeys, key) != kRegistryKeys.end();
            if (!open_objects.back().insert(key).second && named)
                repeated = true;
        }
        return true;
    };
    Json parsed = Json::parse(text, watch, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || repeated)
        return std::nullopt;
    return parsed;
}

std::optional<Account> read_account(Json const& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto const id = value.find("id");
    if (id == value.end() || !id->is_string())
        return std::nullopt;
    for (std::string_view const name : {"email", "plan"}) {
        auto const text = value.find(name);
        if (text != value.end() && !text->is_null() && !text->is_string())
            return std::nullopt;
    }
    if (auto const added = value.find("added_at"); added != value.end() && !added->is_number_unsigned())
        return std::nullopt;
    return Account{id->get<std::string>()};
}

// One engine record; nothing when it has a wrong type. An absent record is the default one.
std::optional<EngineAccounts> read_engine_record(Json const& registry, std::string_view engine)
{
    auto const found = registry.find(engine);
    if (found == registry.end())
        return default_engine_accounts();
    Json const& value = *found;
    if (!value.is_object())
        return std::nullopt;
    EngineAccounts record;
    auto const active = value.find("active");
    if (active == value.end() || !active->is_string())
        return std::nullopt;
    record.active = active->get<std::string>();
    if (auto const flag = value.find("auto_switch"); flag != value.end()) {
        if (!flag->is_boolean())
            return std::nullopt;
        record.auto_switch = flag->get<bool>();
    }
    if (auto const list = value.find("accounts"); list != value.end()) {
        if (!list->is_array())
            return std::nullopt;
        for (Json const& element : *list) {
            auto account = read_account(element);
            if (!account)
                return std::nullopt;
            record.accounts.push_back(std::move(*account));
        }
    }
    return record;
}

std::optional<Registry> read_registry(Json const& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto claude = read_engine_record(value, "claude");
    auto codex = read_engine_record(value, "codex");
    auto antigravity = read_engine_record(value, "antigravity");
    if (!claude || !codex || !antigravity)
        return std::nullopt;
    Registry registry{std::move(*claude), std::move(*codex), std::move(*antigravity), true};
    if (auto const limits = value.find("limits"); limits != value.end()) {
        if (!limits->is_object())
            return std::nullopt;
        if (auto const wait = limits->find("wait"); wait != limits->end()) {
            if (!wait->is_boolean())
                return std::nullopt;
            registry.wait = wait->get<bool>();
        }
    }
    return registry;
}

Registry default_registry()
{
    return Registry{default_engine_accounts(), default_engine_accounts(), default_engine_accounts(), true};
}

}  // namespace

EngineAccounts default_engine_accounts()
{
    return EngineAccounts{std::string(kDefaultId), true, {Account{std::string(kDefaultId)}}};
}

void normalize_engine_accounts(EngineAccounts& record)
{
    std::vector<Account> kept;
    for (auto& account : record.accounts) {
        bool const seen = std::ranges::any_of(kept, [&](Account const& other) { return other.id == account.id; });
        if (is_account_id(account.id) && !seen)
            kept.push_back(std::move(account));
    }
    if (kept.empty())
        kept.push_back(Account{std::string(kDefaultId)});
    record.accounts = std::move(kept);
    if (std::ranges::none_of(record.accounts, [&](Account const& account) { return account.id == record.active; }))
        record.active = record.accounts.front().id;
}

Registry load_accounts(std::filesystem::path const& folder)
{
    auto const bytes = read_file_if_present(folder / kFileName);
    std::optional<Registry> registry;
    if (bytes && *bytes) {
        if (auto const parsed = parse_registry_text(**bytes))
            registry = read_registry(*parsed);
    }
    if (!registry)
        return default_registry();
    normalize_engine_accounts(registry->claude);
    normalize_engine_accounts(registry->codex);
    normalize_engine_accounts(registry->antigravity);
    return *std::move(registry);
}

}  // namespace zolk::accounts
