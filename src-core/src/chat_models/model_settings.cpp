#include "chat_models/model_settings.hpp"

#include <algorithm>
#include <string>

#include "foundation/state_file.hpp"
#include "foundation/json_state_file.hpp"

namespace zolk::chat_models {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxModelIdBytes = 100;
constexpr std::size_t kMaxEffortBytes = 16;

fs::path core_state_folder(fs::path const& root) { return root / ".zolk-runtime" / "core"; }

fs::path model_settings_path(fs::path const& root) { return core_state_folder(root) / "model-settings.json"; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_valid_effort(std::string_view effort)
{
    return !effort.empty() && effort.size() <= kMaxEffortBytes
           && std::ranges::all_of(effort, [](char c) { return c >= 'a' && c <= 'z'; });
}

// The locked part shared by a whole write and a change: `make` turns the current object into the new one.
Result<void> rewrite(fs::path const& root, std::function<Json(Json current)> const& make)
{
    ZOLK_TRY(create_private_dirs(core_state_folder(root)));
    fs::path const file = model_settings_path(root);
    ZOLK_TRY_ASSIGN(auto lock, StateFileLock::acquire(file));
    ZOLK_TRY_ASSIGN(Json current, take_json_object_for_rewrite(file));
    Json const next = make(std::move(current));
    return write_file_atomically(file, compact_json(next), TempName::StemUuid);
}

}  // namespace

Json read_model_settings(fs::path const& root)
{
    return read_json_object_file(model_settings_path(root)).value_or(Json::object());
}

Result<void> write_model_settings(fs::path const& root, Json const& settings)
{
    return rewrite(root, [&](Json) { return settings; });
}

Result<void> update_model_settings(fs::path const& root, std::function<void(Json& settings)> const& change)
{
    return rewrite(root, [&](Json current) {
        change(current);
        return current;
    });
}

bool is_valid_model_id(std::string_view model)
{
    return !model.empty() && model.size() <= kMaxModelIdBytes && std::ranges::all_of(model, [](char c) {
        return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' || c == ':'
               || c == '_';
    });
}

std::optional<model_defaults::Choice> parse_model_choice(Json const& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto model = json_string_member(value, "model");
    if (!model || !is_valid_model_id(*model))
        return std::nullopt;
    model_defaults::Choice choice{std::move(*model), std::nullopt};
    if (auto effort = json_string_member(value, "effort"); effort && is_valid_effort(*effort))
        choice.effort = std::move(effort);
    return choice;
}

}  // namespace zolk::chat_models
