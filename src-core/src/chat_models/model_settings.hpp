// model-settings.json in the core state folder: the person's default model per engine and role, and
// per-chat choices (the person's, or the routine dispatcher's, marked "auto"). Nothing is cached: every read
// sees the last completed write.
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

// Read, `change`, write, all under the file's lock, so that changes made at the same time by other threads
// or processes are all kept. `change` receives the current object (empty when the file is missing or was
// moved aside as unreadable).
// Errors: io_error, as write_model_settings.
[[nodiscard]] Result<void> update_model_settings(std::filesystem::path const& root,
                                                 std::function<void(Json& settings)> const& change);

// 1 to 100 bytes, each an ASCII letter or digit or one of "-", ".", "/", ":", "_".
[[nodiscard]] bool is_valid_model_id(std::string_view model);

// A stored or requested choice: nothing when `model` is missing or not a valid model id. An effort that is
// not 1 to 16 lower-case ASCII letters is dropped and the choice kept.
[[nodiscard]] std::optional<model_defaults::Choice> parse_model_choice(Json const& value);

}  // namespace zolk::chat_models
