// What a chat turn learns of voice mode: whether the person spoke this message and hears the answer, or has voice
// mode open in the chat. The voice subsystem reports its activity per chat; the turn's context reads it.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::voice {

// How long after voice mode's last activity in a chat it still counts as open there.
inline constexpr std::int64_t kVoiceActiveWindowMs = 75'000;

// Records that voice mode was active in the chat at `now_ms`. Process-wide; cannot fail.
void note_voice_activity(std::string_view chat_id, std::int64_t now_ms);

// Voice mode reported activity in the chat less than 75 seconds before `now_ms`.
[[nodiscard]] bool voice_active_in_chat(std::string_view chat_id, std::int64_t now_ms);

// Forgets every chat's activity; for tests that share the process.
void reset_voice_activity_for_testing();

// {"kind": "application", "value": …}: the person speaks and hears this answer, whose spoken part goes between
// "<voz>" and "</voz>".
[[nodiscard]] Json voice_reply_instructions();

// {"kind": "application", "value": …}: voice mode is open in the chat while this turn runs.
[[nodiscard]] Json voice_turn_instructions();

}  // namespace zolk::voice
