#include "chat_models/model_settings.hpp"

#include <algorithm>
#include <string>

#include "foundation/json_state_file.hpp"
#include "foundation/state_file.hpp"

namespace zolk::chat_models {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxEffortBytes = 16;

fs::path core_state_folder(fs::path const& root) { return root / ".zolk-runtime" / "core"; }

fs::path model_settings_path(fs::path const& root) { return core_state_folder(root) / "model-settings.json"; }

// An entry of the older layout: the chat's value is itself an entry, for no engine.
bool is_flat_entry(Json const& value) { return json_member(value, "model").is_string(); }

}  // namespace

Json read_model_settings(fs::path const& root)
{
    return read_json_object_file(model_settings_path(root)).value_or(Json::object());
}

Result<void> write_model_settings(fs::path const& root, Json const& settings)
{
    ZOLK_TRY(update_model_settings(root, [&](Json& current) {
        current = settings;
        return true;
    }));
    return {};
}

Result<bool> update_model_settings(fs::path const& root, std::function<bool(Json& settings)> const& change)
{
    ZOLK_TRY(create_private_dirs(core_state_folder(root)));
    fs::path const file = model_settings_path(root);
    ZOLK_TRY_ASSIGN(auto lock, StateFileLock::acquire(file));
    Json settings = read_json_object_file(file).value_or(Json::object());
    if (!change(settings))
        return false;
    // Under the lock the file is still the one just read; an unreadable one is set aside, not written over.
    ZOLK_TRY(take_json_object_for_rewrite(file));
    ZOLK_TRY(write_file_atomically(file, compact_json(settings), TempName::StemUuid));
    return true;
}

bool is_valid_effort(std::string_view effort)
{
    return !effort.empty() && effort.size() <= kMaxEffortBytes
        && std::ranges::all_of(effort, [](char c) { return c >= 'a' && c <= 'z'; });
}

std::optional<model_defaults::Choice> parse_model_choice(Json const& value)
{
    auto model = json_string_member(value, "model");
    if (!model || !model_defaults::is_valid_model_id(*model))
        return std::nullopt;
    model_defaults::Choice choice{std::move(*model), std::nullopt};
    if (auto effort = json_string_member(value, "effort"); effort && is_valid_effort(*effort))
        choice.effort = std::move(effort);
    return choice;
}

Result<std::size_t> migrate_flat_chat_choices(fs::path const& root, std::string_view engine)
{
    std::size_t moved = 0;
    ZOLK_TRY(update_model_settings(root, [&](Json& settings) {
        moved = 0;
        auto const chats = settings.find("chats");
        if (chats == settings.end() || !chats->is_object())
            return false;
        for (Json& value : *chats) {
            if (!is_flat_entry(value))
                continue;
            Json entry = Json::object();
            entry["model"] = value["model"];
            entry["effort"] = json_member(value, "effort");
            Json per_engine = Json::object();
            per_engine[std::string(engine)] = std::move(entry);
            value = std::move(per_engine);
            ++moved;
        }
        return moved > 0;
    }));
    return moved;
}

}  // namespace zolk::chat_models
