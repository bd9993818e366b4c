// Settling a thread's recorded turns against what the engine says of them. After a restart the journal still
// holds the operations that were open when the program stopped; the engine alone knows whether those turns ended.
// An operation cut by the restart whose turn the engine does not show as ended is closed as interrupted; every
// other operation of the thread takes the status the engine gives its turn.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {

class Harness;

// Reads the thread from the engine (which must be connected; this does not start it) and settles its operations,
// in key order. Answers the operations it reports, each in its JSON form after the change: those cut by the
// restart (with `cut_by_restart` true) and those that took the engine's inProgress, completed, interrupted or
// failed. Cut keys stay listed, and a cut operation is reported as cut again by later passes while the engine does
// not show its turn ended, until the caller releases the key once the application store recorded the outcome.
// Drops the pending approvals of older connections and of turns reported as no longer running, then writes the
// journal once.
// Errors: thread_denied (not a thread of the profile; nothing sent), thread_mismatch, invalid_thread_response,
// those of engine_request (nothing changed), and the journal write's error (the changes stay in memory).
[[nodiscard]] boost::asio::awaitable<Result<std::vector<Json>>> settle_thread_turns(std::shared_ptr<Harness> harness,
                                                                                    std::string thread_id);

// Takes the keys out of the cut operations (the application store has recorded their outcome).
void release_cut_operations(Harness& harness, std::span<std::string const> keys);

// An operation of the thread carries the turn and has settled (completed, interrupted or failed).
[[nodiscard]] bool turn_is_settled(Harness& harness, std::string_view thread_id, std::string_view turn_id);

}  // namespace zolk::harness
