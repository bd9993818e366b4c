// Regentes: a chat that leads a section (`regent` set on a chat that has a `session_id`), the daily cap of its
// routine runs, and the note that tells a chat of the section who leads it. Each read takes the store's lock
// for its own statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::app_store {

// The daily cap when none is stored.
inline constexpr std::int64_t kDefaultRegentDailyMax = 24;

// The section the chat leads as Regente; nothing when it leads none. Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::optional<std::string>> regent_section_of_chat(AppStore& store, std::string_view chat_id);

// The chat that leads the section as Regente; nothing when none does. Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::optional<std::string>> regent_chat_of_section(AppStore& store, std::string_view section_id);

// The chat's stored `regent_daily_max` when positive, else 24. Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::int64_t> regent_daily_max_of_chat(AppStore& store, std::string_view chat_id);

// What a chat of a section is told of its Regente.
[[nodiscard]] std::string section_regent_note(std::string_view regent_name, std::string_view regent_chat_id,
                                              bool opened_by_regent);

}  // namespace zolk::app_store
