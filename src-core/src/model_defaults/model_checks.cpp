#include "model_defaults/model_checks.hpp"

#include <algorithm>
#include <string>

#include "model_defaults/catalog_entries.hpp"
#include "model_defaults/model_defaults_errors.hpp"

namespace zolk::model_defaults {

namespace {

constexpr std::size_t kMaxAnswerEffortBytes = 32;

bool is_answer_effort(std::string_view effort)
{
    return !effort.empty() && effort.size() <= kMaxAnswerEffortBytes && std::ranges::all_of(effort, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

}  // namespace

std::optional<Choice> read_model_choice(Json const& answer)
{
    auto model = json_string_member(answer, "model");
    if (!model || !is_valid_model_id(*model))
        return std::nullopt;
    Choice choice{std::move(*model), std::nullopt};
    if (auto effort = json_string_member(answer, "reasoningEffort"); effort && is_answer_effort(*effort))
        choice.effort = std::move(effort);
    return choice;
}

Result<void> check_default_model_supported(std::span<Json const> catalog, Choice const& choice)
{
    Json const* entry = catalog_entry_of(catalog, choice.model);
    if (!entry) {
        return std::unexpected(default_model_unavailable(choice.model));
    }
    if (!contains_effort(supported_efforts(entry), choice.effort)) {
        return std::unexpected(default_reasoning_unavailable());
    }
    return {};
}

Result<void> require_confirmed_model(Choice const& choice, Json const& answer)
{
    if (read_model_choice(answer) == choice)
        return {};
    return std::unexpected(default_model_mismatch());
}

}  // namespace zolk::model_defaults
