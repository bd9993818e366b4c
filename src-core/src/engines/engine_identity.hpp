// Which engine the harness starts and what that engine kind can do before it says so itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "engines/engine_program.hpp"

namespace zolk::engines {

// The Codex runtime installed beside the program, as verified at start-up.
struct CodexRuntime {
    std::filesystem::path path;
    std::string sha256;  // 64 lower-case hexadecimal characters
};

// "codex", "claude" or "antigravity" when the text is exactly one of them.
[[nodiscard]] std::optional<std::string_view> known_engine_name(std::string_view text);
[[nodiscard]] bool is_adapter_engine(std::string_view engine);

// The engine chosen in `engine.json` of the core state folder below `data_root`; "codex" for anything else.
[[nodiscard]] std::string read_engine_choice(std::filesystem::path const& data_root);

// The fixed capability record of the Codex engine.
[[nodiscard]] Json codex_engine_capabilities();
// The record an engine kind declares: the adapters' own for "claude" and "antigravity", Codex's otherwise.
[[nodiscard]] Json declared_engine_capabilities(std::string_view engine);

// The program to start for an engine: the verified Codex runtime, or for the adapters this program's own
// executable with its digest computed now. Errors: io_error (the executable cannot be found or read).
[[nodiscard]] Result<EngineProgram> resolve_engine_program(std::string_view engine, CodexRuntime const& codex);

// The context window a capability record gives for a model: the model's own value, else the smallest listed,
// else 200000.
[[nodiscard]] std::uint64_t context_window_of(Json const& capabilities, std::optional<std::string_view> model);

}  // namespace zolk::engines
