// What switching engines, accounts and models takes from the harness: the error of a chat history that could not
// be saved before an engine switch, the account a limited engine moves to, and the model families of a catalogue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core_error.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "model_family/model_family.hpp"

namespace zolk::harness {

// For each catalogue entry, in order, the family of its `model`; none when `model` is not text.
[[nodiscard]] std::vector<std::optional<model_family::ModelFamily>> catalog_model_families(
    std::span<Json const> entries);

// Turns the error of saving a chat's history before an engine switch into `history_save_failed` (500), naming the
// chat by `chat_text` and quoting the save's own message. No error gives no error.
[[nodiscard]] std::optional<CoreError> history_save_failed_error(std::optional<CoreError> const& save_error,
                                                                 std::string_view chat_text);

// The account a limited engine should move to: the first of the engine's accounts in the registry of
// `accounts_folder` (the core state folder), other than the active one, that is signed in and whose usage limit,
// if recorded, has reset by `now_secs` (seconds since 1970). A Claude account never qualifies. None without one.
// Unreadable account or limit files read as empty. Errors: invalid_input (an engine other than "codex",
// "antigravity" and "claude").
[[nodiscard]] Result<std::optional<std::string>> next_switch_account(std::filesystem::path const& accounts_folder,
                                                                     std::string_view engine, std::uint64_t now_secs);

}  // namespace zolk::harness
