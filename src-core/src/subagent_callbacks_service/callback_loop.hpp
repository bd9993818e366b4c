// The subagent callback loop: one task for the service's life that turns what a chat's native subagents do into
// callbacks for the chat's root thread and hands them, a batch at a time, to the delivery. Each pass reads the
// callback signals the harness keeps, records callbacks in the callback store, settles deliveries left
// half-done, cancels callbacks that can no longer be delivered, and decides whether a root chat may take one now.
//
// The only state that outlives a pass is in the callback store (its cursor and rows): a restarted program resumes
// from the stored cursor, and each signal is examined once. The loop wakes on every harness event and at least
// every tick; it takes whatever piled up on its subscription before each pass, so a burst of events costs one pass
// and an event that arrives during a pass wakes the next one.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "async/broadcast.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "subagent_callbacks_service/forward.hpp"

namespace zolk::subagent_callbacks_service {

// Most pending callbacks one pass considers.
inline constexpr std::size_t kPassPendingLimit = 100;

struct CallbackLoopSettings {
    // The longest time between two passes; missed ticks are skipped, not made up. The first comes at once.
    std::chrono::milliseconds tick{2'000};
};

// One pass, holding the service's sync lock throughout, the delivery included. Does nothing when the lock is not
// obtained in time, an update is being applied, or the engine is not signed in under the confirmed policy; at most
// one batch is delivered. Whatever the delivery answers, the pass succeeds.
// Errors (the pass then ends where it was; what it wrote stays): callback_chat_missing (a chat whose id is no
// text), those of sync_engine_events, schedule_identity, the callback store, the application store's reads and
// the journal write of the signals' clearing.
[[nodiscard]] boost::asio::awaitable<Result<void>> run_callback_pass(CallbackService& service);

// Runs passes until the service is gone or the event feed closes, dropping every pass's error. Holds the service
// only during a pass. Started by the service once, with a subscription it took from the harness's event feed.
[[nodiscard]] boost::asio::awaitable<void> run_subagent_callback_loop(std::weak_ptr<CallbackService> service,
                                                                      async::Broadcast<Json>::Subscriber feed,
                                                                      CallbackLoopSettings settings = {});

}  // namespace zolk::subagent_callbacks_service
