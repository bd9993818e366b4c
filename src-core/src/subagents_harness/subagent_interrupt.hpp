// Stopping native subagent turns: every live subagent of a root when the root's own turn is stopped, or one
// subagent on the person's request. A subagent being stopped is marked "stopping" with its stop request before the
// engine is asked; when the engine refuses, its status becomes "unknown" until the engine or a listing says more.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {
class Harness;
}

namespace zolk::subagents_harness {

// Collects the root's subagents that are "working", "unknown" or "stopping" with a turn id (in thread id order)
// and starts one detached task on the harness's executor that interrupts them one after another, dropping every
// result. Returns at once; the task is started also when there is nothing to interrupt.
void interrupt_subagents(std::shared_ptr<harness::Harness> harness, std::string root);

// Marks the subagent's turn as being stopped, writes the journal and sends `turn/interrupt`. Answers
// {stop_requested true, stop_confirmed false, resend false}. When the engine refuses, the subagent becomes
// "unknown" (its stop request stays) and the journal is written again.
// Errors: thread_denied (the root), stale_turn (not a recorded subagent of the root with that turn in a live
// status), storage_error (before anything is sent), those of engine_request, stale_connection (the connection
// changed while the engine answered; the subagent stays "stopping").
[[nodiscard]] boost::asio::awaitable<Result<Json>> interrupt_subagent_turn(std::shared_ptr<harness::Harness> harness,
                                                                           std::string root, std::string thread,
                                                                           std::string turn);

}  // namespace zolk::subagents_harness
