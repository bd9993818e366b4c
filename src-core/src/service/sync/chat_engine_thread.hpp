// Reading a chat's engine thread to refill its stored history. The engine keeps the authoritative turns; the
// history store keeps a copy with the engine state each turn had when stored. The adapter engines (which can answer
// a turn index) are first asked for that index, and the thread is read only from the first turn that is new or
// changed; Codex, or a chat with nothing stored for this thread, is read whole. Writes nothing.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// The engine thread in stored form, as harness::read_engine_thread answers it (with `engine_turns` and
// `engine_from`). The probe for the turn index is never retried as a whole read: its failure is the answer. The
// harness state lock is held only to check that the thread is the profile's, never across an engine request.
// Errors: thread_denied (before any connection), storage_busy, storage_error, those of connect_engine and
// engine_request, and those of read_engine_thread (thread_mismatch, invalid_thread_response among them).
[[nodiscard]] boost::asio::awaitable<Result<Json>> read_chat_engine_thread(std::shared_ptr<Service> service,
                                                                           std::string chat_id, std::string thread_id);

}  // namespace zolk::service
