// Reading an engine thread back: the turns and items the engine keeps for one of the profile's threads, in the
// history's own form, with the chat tool details and tool images the program recorded beside the engine filled in.
// Adapter engines can answer from a given turn on, so a long thread need not travel whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// The thread in the stored native history form, plus `engine_turns` (the engine thread's length as far as this
// read shows it) and `engine_from` (the engine position of the first returned turn). `from_turn` 0 or no anchor
// reads the whole thread; otherwise an adapter engine is asked for the turns from `from_turn` on, and when the
// first one it returns is not `anchor_turn_id`, the thread changed and is read whole once more.
// Starts the engine when it is not running; changes no harness state.
// Errors: thread_denied (before any engine work), thread_mismatch, invalid_thread_response, and those of
// connect_engine and engine_request.
[[nodiscard]] boost::asio::awaitable<Result<Json>> read_engine_thread(std::shared_ptr<Harness> harness,
                                                                      std::string thread_id, std::uint64_t from_turn,
                                                                      std::optional<std::string> anchor_turn_id);

// Converts the `thread` member of a `thread/read` answer after checking that it is this thread, run in the
// recorded workspace folder; detail-less chat tool calls and items without images take what the engine home's
// tool steps and tool image items recorded for the thread.
// Errors: thread_mismatch, invalid_thread_response.
[[nodiscard]] Result<Json> convert_engine_thread(Harness& harness, std::string_view thread_id,
                                                 std::string_view workspace_folder, Json const& thread);

}  // namespace zolk::harness
