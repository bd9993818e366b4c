// Which engine the harness runs and what it can do: the small questions the rest of the program asks before it
// offers an engine-dependent feature. Each takes one harness lock briefly and never waits on the engine; a query
// that runs while a handshake replaces the capabilities sees the old record or the new one, never a mixture.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::harness {

class Harness;

// "codex", "claude" or "antigravity": the engine chosen when the harness was built or last switched, whatever
// the engine process does.
[[nodiscard]] std::string_view engine_name(Harness& harness);

// A copy of the capability record the engine announced at its handshake (the engine kind's built-in record
// before that).
[[nodiscard]] Json engine_capabilities(Harness& harness);

// The context window in tokens for `model`: its own listed value, else the smallest listed, else 200000.
[[nodiscard]] std::uint64_t engine_context_window(Harness& harness, std::optional<std::string_view> model);

// The engine keeps goals itself (its `goals` capability is "native").
[[nodiscard]] bool engine_supports_goals(Harness& harness);

}  // namespace zolk::harness
