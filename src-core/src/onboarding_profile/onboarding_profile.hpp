// The first-run onboarding as keys of the person's personalization object: reading the stored object into
// its normalised view (older stage lists included), applying one step the interface sends, and the checks
// of names and of the orb colour. Everything here is a pure function on JSON values: the caller reads and
// writes the stored object inside its own transaction.
//
// Keys of the personalization object that belong to the onboarding (other subsystems keep further keys in
// the same object, and a step carries those over untouched):
//   onboarding_version  number  version of the stage list `stage` is written in; steps before completion write 5
//   stage               text    you, connect, assistant, connectors, complete (older names by version)
//   completed           bool    true once a step reached `complete`; the stage then stays `complete`
//   user_name, name     text    1 to 40 characters, trimmed, no control characters
//   context             text    up to 6000 characters, stored exactly as sent
//   orb_color           text    "#" and six upper-case hexadecimal digits
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::onboarding_profile {

// The version of the stage list every step before completion writes.
inline constexpr int kOnboardingVersion = 5;
// What readers of the stored object assume when `name` or `orb_color` is absent.
inline constexpr std::string_view kDefaultAssistantName = "Zolk";
inline constexpr std::string_view kDefaultOrbColor = "#8BBDFF";
inline constexpr std::size_t kOnboardingNameMaxChars = 40;
inline constexpr std::size_t kOnboardingContextMaxChars = 6000;

// The normalised view of the stored personalization value: an object with exactly the keys `version`,
// `stage`, `completed`, `name`, `user_name`, `context` and `orb_color`. `version` is reported as stored
// (0 when it is no non-negative integer), never raised to the current one.
// Errors: onboarding_conflict (409) when the value is not an object or its stage does not exist in its
// version; invalid_input (400) when the stored orb colour is not text or not a valid colour.
[[nodiscard]] Result<Json> read_onboarding_view(Json const& stored);

// Applies one step sent by the interface to the stored personalization value and returns the whole object
// to store. `connected` tells whether the engine account is connected.
// Errors: invalid_input (400) for a malformed request, an unknown stage, a value that is not text, a bad
// name, colour or over-long context; onboarding_conflict (409) for an unreadable stored object, a skipped
// stage, a stage other than `complete` after completion or a colour sent outside its step; auth_required
// (409) when the target stage needs the account and it is not connected.
[[nodiscard]] Result<Json> apply_onboarding_step(Json const& stored, Json const& request, bool connected);

// The name trimmed of white space. Errors: invalid_input (400) when it is empty, longer than 40 characters
// or holds a control character.
[[nodiscard]] Result<std::string> validate_onboarding_name(std::string_view name);

// "#" and six upper-case hexadecimal digits from "#" and 3 or 6 hexadecimal digits, white space around
// allowed. Errors: invalid_input (400) for anything else.
[[nodiscard]] Result<std::string> normalize_orb_color(std::string_view color);

// True when the stored object reads as past the appearance choice (stage assistant, connectors or
// complete); an unreadable object counts as not past.
[[nodiscard]] bool onboarding_past_appearance(Json const& stored);

}  // namespace zolk::onboarding_profile
