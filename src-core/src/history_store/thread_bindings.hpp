// Which engine thread each chat holds. `desktop_chats.thread_id` is the thread of the engine in use; the
// threads of every engine live in `zolk_engine_threads`, so switching engines rebinds each chat to the thread
// it had with the chosen engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::history_store {

// The chat's bound thread; none when it holds no thread.
// Errors: not_found "Este chat no existe.", storage_busy, storage_error.
[[nodiscard]] Result<std::optional<std::string>> read_chat_thread_id(app_store::AppStore& store,
                                                                     std::string_view chat_id);

// The chat bound to the thread now.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::optional<std::string>> find_current_chat_by_thread(app_store::AppStore& store,
                                                                             std::string_view thread_id);

// A chat that holds or held the thread: bound now, stored for some engine, or the source of its stored history.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::optional<std::string>> find_chat_by_thread(app_store::AppStore& store,
                                                                     std::string_view thread_id);

// Every thread the chat holds or held, each once, in the order the database yields them.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::vector<std::string>> list_chat_threads(app_store::AppStore& store, std::string_view chat_id);

// Stores the chat's thread with that engine, replacing an earlier one.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<void> save_engine_thread(app_store::AppStore& store, std::string_view chat_id,
                                              std::string_view engine, std::string_view thread_id);

// Binds every chat to its stored thread for `engine`, or to none when it has none stored; a bound chat with no
// stored thread for any engine first gets its thread stored under `engine`. All or nothing. Answers how many
// chats changed their bound thread.
// Errors: storage_busy, storage_error (also when two chats would be bound to one thread).
[[nodiscard]] Result<std::uint64_t> switch_chat_threads_to_engine(app_store::AppStore& store,
                                                                  std::string_view engine);

}  // namespace zolk::history_store
