// The friction journal: the moments where the program got in the person's way (server errors, refused sends,
// the friction the interface notices, friction reports), one JSON object per line in `friction.jsonl` of a
// per-user friction folder outside the data folder, with one older generation in `friction.1.jsonl`.
//
// Process-wide state: the build identity (set once) and the writer lock that serialises every size test, rotation
// and append. Any thread may write; no write ever fails its caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/clock.hpp"
#include "foundation/json.hpp"

namespace zolk::friction {

// The journal is rotated into friction.1.jsonl once it holds this many bytes (20 MiB).
inline constexpr std::uintmax_t kMaxFrictionFileBytes = 20'971'520;

struct BuildIdentity {
    std::string kind;  // "official" for the desktop program
    std::string version;
};

// Sets the process's build identity; the first setting wins, later ones are ignored.
void set_build_identity(BuildIdentity identity);
// The build identity, or none before it is set.
[[nodiscard]] std::optional<BuildIdentity> build_identity();

// The friction folder: $ZOLK_FRICTION_DIR when set (to any value); else, once the build identity is set,
// $USERPROFILE (or $HOME)/.zolk; else none.
[[nodiscard]] std::optional<std::filesystem::path> friction_dir();

// Appends {"t", "kind", "channel"/"version" once the build identity is set, then the members of `fields` (when it is
// an object) that do not clash with those} to the folder's journal, rotating it first when it is full. Failures
// are swallowed: the event is lost.
void append_friction_line(std::filesystem::path const& folder, std::string_view kind, Json const& fields,
                          Clock const& clock = system_clock());

// The same into the friction folder; without one the event is dropped.
void record_friction_event(std::string_view kind, Json const& fields, Clock const& clock = system_clock());

// Forgets the build identity, as at process start.
void reset_build_identity_for_testing();

}  // namespace zolk::friction
