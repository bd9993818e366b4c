// model-settings.json in the core state folder: every model choice the person or the program makes for a role or a
// chat, kept per engine so that switching engines never mixes their model ids.
//
//   defaults / <engine> / <role>   the person's default of a role ("principal", "agent") on an engine
//   chats / <chat id> / <engine>   a chat's own choice on an engine
//
// Each holds an entry {model, effort (null without one), auto: true only on a choice the program recorded by
// itself}. Any other key, at any level, is carried along by every rewrite. An older layout kept a chat's entry
// directly under its id, for no engine; `migrate_flat_chat_choices` moves such entries under an engine.
//
// Nothing is cached: every read sees the last completed write. Every change reads, changes and rewrites the whole
// file under the file's lock, so changes made at once (threads or processes) are all kept.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::chat_models {

// The file's object under `root` (the folder that holds `.zolk-runtime`); an empty object when the file is
// missing, unreadable, not JSON or not an object.
[[nodiscard]] Json read_model_settings(std::filesystem::path const& root);

// Replaces the whole file with `settings`, written compact. A file that holds no JSON object is moved aside
// rather than overwritten.
// Errors: io_error when the folder, the lock or the file cannot be written; the previous file stays then.
[[nodiscard]] Result<void> write_model_settings(std::filesystem::path const& root, Json const& settings);

// Read, `change`, write, all under the file's lock. `change` receives the current object (empty when the file is
// missing or holds no JSON object) and answers whether the changed object is to be written; when it is, a file
// that held no JSON object is first moved aside to "model-settings.corrupt-<uuid>.json". Answers whether the file
// was written. Errors: io_error, as write_model_settings; nothing is written then.
[[nodiscard]] Result<bool> update_model_settings(std::filesystem::path const& root,
                                                 std::function<bool(Json& settings)> const& change);

// A stored entry as a choice: nothing when `model` is missing or not a valid model id. An effort that is not 1 to
// 16 lower-case ASCII letters is dropped and the choice kept.
[[nodiscard]] std::optional<model_defaults::Choice> parse_model_choice(Json const& value);

// The effort rule of stored and requested choices: 1 to 16 bytes, each a lower-case ASCII letter.
[[nodiscard]] bool is_valid_effort(std::string_view effort);

// Moves every chat entry of the older layout (a `chats` value with a text `model`) under `engine` (used as given):
// the value becomes {engine: {model, effort}}, the old `effort` kept as it was (null when absent) and every other
// old key dropped. Chats already arranged per engine stay. Writes only when something moved; answers how many
// chats moved. Errors: io_error (nothing is written then).
[[nodiscard]] Result<std::size_t> migrate_flat_chat_choices(std::filesystem::path const& root, std::string_view engine);

}  // namespace zolk::chat_models
