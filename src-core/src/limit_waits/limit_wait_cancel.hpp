// A new message to a chat ends the chat's parked turn: the turn that waited for an engine account's usage limit
// to reset is not resumed once the person (or an agent) has moved the chat on. The turns that the limit-wait
// service itself resumes are listed under `resumed` of `limit-waits.json`, and their own sends leave the record be.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/result.hpp"

namespace zolk::limit_waits {

// Whether `operation_id` is listed under `resumed` of `core_dir`'s `limit-waits.json`. A missing or unreadable
// file lists nothing.
[[nodiscard]] bool is_limit_wait_resumption(std::filesystem::path const& core_dir, std::string_view operation_id);

// Removes the chat's parked turns from `waits` of the file, keeping every other member; a file without any of the
// chat's waits is left untouched. Errors: io_error.
[[nodiscard]] Result<void> cancel_limit_wait(std::filesystem::path const& core_dir, std::string_view chat_id);

}  // namespace zolk::limit_waits
