#include "engine_state/turn_state.hpp"

#include <array>

namespace zolk::engine_state {

namespace {

constexpr std::array<std::string_view, 7> kNames{
    "sending", "inProgress", "completed", "interrupted", "failed", "uncertain", "interrupting",
};

}  // namespace

bool is_open(TurnState state)
{
    switch (state) {
    case TurnState::sending:
    case TurnState::in_progress:
    case TurnState::uncertain:
    case TurnState::interrupting:
        return true;
    case TurnState::completed:
    case TurnState::interrupted:
    case TurnState::failed:
        return false;
    }
    return false;
}

bool is_settled(TurnState state) { return !is_open(state); }

std::string_view turn_state_name(TurnState state) { return kNames[static_cast<std::size_t>(state)]; }

std::optional<TurnState> turn_state_from_name(std::string_view name)
{
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name)
            return static_cast<TurnState>(i);
    }
    return std::nullopt;
}

std::optional<TurnState> deserialize_turn_state(Json const& value)
{
    if (value.is_string())
        return turn_state_from_name(value.get_ref<std::string const&>());
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null())
        return turn_state_from_name(value.begin().key());
    return std::nullopt;
}

}  // namespace zolk::engine_state
