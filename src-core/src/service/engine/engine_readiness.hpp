// The engine readiness summary: may the engine run a turn now, and if not, why. Asking the engine is slow (a
// JSON-RPC round trip, and starting the engine first when it is not running), so the service keeps one summary
// and hands it out from here:
//   - a summary younger than the reuse window (3 s) is handed out again unless the caller asks for a fresh one;
//   - at most one probe of the engine runs at a time; while a "connected" summary is cached, a caller waits for a
//     new probe no longer than the probe wait (1.5 s) and otherwise gets the cached summary while the probe goes
//     on by itself;
//   - while an update is being applied the engine is never asked, and the summary says nothing can run;
//   - every failure becomes a summary of the same shape (state "unavailable", a `notice` and a `code`).
//
// The summary itself is the harness's account status; this adds its own update and failure forms and passes every
// other key through as it is.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/async_mutex.hpp"
#include "async/one_shot.hpp"
#include "foundation/clock.hpp"
#include "foundation/guarded.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"

namespace zolk::harness {
class Harness;
}
namespace zolk::update {
struct UpdateGate;
}

namespace zolk::service {

// The waits of the readiness read, in one place so tests can shorten them.
struct ReadinessSettings {
    std::chrono::milliseconds reuse_window{3'000};  // a cached summary younger than this is handed out again
    std::chrono::milliseconds probe_wait{1'500};    // the longest wait for a probe while a "connected" one is cached
};

// What a probe of the engine yields: the account status, or the error that kept the engine from answering.
using ProbeOutcome = Result<Json>;

// A probe task in flight, started on its own so that it goes on when the caller that started it stops waiting.
// Move-only; dropping the handle lets the task run to its end unobserved.
class EngineProbe {
public:
    using Received = async::OneShot<ProbeOutcome>::Received;  // the outcome, TimedOut, or Closed (the task failed)

    // Starts `work` as a task of its own on `executor`. A task that throws or is destroyed before it answers is
    // reported as Closed.
    [[nodiscard]] static EngineProbe spawn(boost::asio::any_io_executor const& executor,
                                           boost::asio::awaitable<ProbeOutcome> work);

    // The task has not ended yet.
    [[nodiscard]] bool running() const { return !m_finished->load(); }
    // The outcome once the task ended; TimedOut when `timeout` passed first (the outcome then stays for a later
    // wait). A cancelled wait throws and leaves the outcome in place.
    [[nodiscard]] boost::asio::awaitable<Received> wait_for(std::chrono::steady_clock::duration timeout);

private:
    EngineProbe(async::OneShot<ProbeOutcome>::Receiver receiver, std::shared_ptr<std::atomic<bool>> finished)
        : m_outcome(std::move(receiver)), m_finished(std::move(finished))
    {
    }

    async::OneShot<ProbeOutcome>::Receiver m_outcome;
    std::shared_ptr<std::atomic<bool>> m_finished;
};

// The summary the cache holds; only read or changed with `EngineReadinessCache::engine_state_cache` held.
struct CachedEngineState {
    std::optional<std::int64_t> stored_at_ms;  // empty: the cache holds no summary
    Json summary;
};

// The readiness state the service owns. Lock order: the service's operation lock (bootstrap path only), then
// `engine_state_cache`; `engine_probe` and `last_engine_state` are short locks held only to take, put or copy.
struct EngineReadinessCache {
    explicit EngineReadinessCache(ReadinessSettings settings = {}, Clock const& clock = system_clock())
        : settings(settings), clock(clock)
    {
    }

    ReadinessSettings const settings;
    Clock const& clock;  // stamps the cached summary; its age decides reuse
    // Held for a whole readiness read, across its waits, so concurrent readers are served one after another.
    async::AsyncMutex engine_state_cache;
    CachedEngineState cached;  // guarded by `engine_state_cache`
    // The probe in flight whose outcome no reader took yet; the start-up warm-up probe is placed here too.
    Guarded<std::optional<EngineProbe>> engine_probe;
    // The last summary a probe produced (a failure form included); only ever replaced by a newer one.
    Guarded<std::optional<Json>> last_engine_state;
};

// Whether a cached summary may be handed out again because it is young.
enum class Freshness { MayReuse, Fresh };

// Asks the harness for its account status; the task behind a probe handle.
[[nodiscard]] boost::asio::awaitable<ProbeOutcome> engine_state_probe(std::shared_ptr<harness::Harness> harness);

// The readiness summary; never fails. While an update is applied: the cached summary of any age (or the object
// whose only key is `state` "unavailable") with `execution_ready` and `runtime_ready` false, nothing stored.
// Otherwise a young summary (unless `Fresh`), else the outcome of the probe in flight or of a new one, stored in
// the cache and as the last summary. An error with the code "uncertain" while a "connected" summary is cached
// answers that summary and stores nothing; any other error, and a probe task that failed, becomes the failure form.
[[nodiscard]] boost::asio::awaitable<Json> read_engine_state(EngineReadinessCache& readiness,
                                                             std::shared_ptr<harness::Harness> harness,
                                                             update::UpdateGate& update_gate, Freshness freshness);

// The readiness summary for the interface's bootstrap; never fails. While an update is applied: the cached summary
// (or `state` "unavailable") with `execution_ready` false. With `MayReuse` and the operation lock held by someone
// else, the last published summary when there is one, so the bootstrap never waits behind a running operation.
// Otherwise `read_engine_state` under the operation lock.
[[nodiscard]] boost::asio::awaitable<Json> bootstrap_engine_state(EngineReadinessCache& readiness,
                                                                  std::shared_ptr<harness::Harness> harness,
                                                                  update::UpdateGate& update_gate,
                                                                  async::AsyncMutex& operation_lock,
                                                                  Freshness freshness);

// Forgets the cached summary (after a sign-in, sign-out, engine or account change), so the next read asks the
// engine. The probe in flight and the last published summary are left as they are.
[[nodiscard]] boost::asio::awaitable<void> reset_engine_state_cache(EngineReadinessCache& readiness);

// A copy of the last published summary, if any.
[[nodiscard]] std::optional<Json> last_engine_state(EngineReadinessCache& readiness);

}  // namespace zolk::service
