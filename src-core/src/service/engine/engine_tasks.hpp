// The small asynchronous operations the service runs around the engine: the start-up warm-up probe, the stop of a
// chat's turn asked from an artifact viewer page, the recording of browser host events of live turns, and the
// bounded wait for the operation lock that background loops use. The probe and the two fire-and-forget tasks run
// as tasks of their own on the harness's executor, so their work goes on when whoever started them stops waiting.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "artifact_preview/artifact_deliveries.hpp"
#include "async/async_mutex.hpp"
#include "browser_tools_mcp/turn_browser_tools.hpp"
#include "engine_state/engine_state.hpp"
#include "foundation/json.hpp"
#include "harness/journal/event_log.hpp"
#include "service/engine/engine_readiness.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// The probe the server start places in the readiness probe slot: asks the harness for its account status once and
// marks the boot phase "engine_answered" whatever came back, the engine's failure to start included.
[[nodiscard]] boost::asio::awaitable<ProbeOutcome> engine_warmup_probe(std::shared_ptr<harness::Harness> harness);

// Reads the chat's live record and asks the engine to interrupt its running turn; every failure is dropped and
// the chat is left as it was.
[[nodiscard]] boost::asio::awaitable<void> stop_chat_from_viewer(std::shared_ptr<Service> service,
                                                                 std::string chat_id);

// The artifact viewer's stop hook: holds the service weakly; while the service exists it starts
// `stop_chat_from_viewer` as a task of its own and returns at once, otherwise it does nothing.
[[nodiscard]] artifact_preview::ViewerStopHook viewer_stop_hook(std::weak_ptr<Service> service);

using harness::BrowserHostEvent;

// The chat bound to an engine thread now, if any; an error reads as none.
using ChatOfThread = std::function<std::optional<std::string>(std::string_view thread_id)>;

// Records a browser host event of a live turn as a public harness event (the event log keeps only the known data
// keys with boolean, number or text values). Holds `browser_event_lock` throughout, so events are checked and
// recorded one at a time, in the order they reached the lock. Only "browser/action", "browser/presentation" and
// "browser/permissions" are kept; the event's connection must be the live one and the thread's recorded turn must
// be the event's; actions and presentations also need the turn to be running. Anything else is dropped silently.
// An event that names no chat takes the chat `chat_of_thread` finds for its thread, once it is accepted.
[[nodiscard]] boost::asio::awaitable<void> record_browser_host_event(
    std::shared_ptr<harness::Harness> harness, std::shared_ptr<async::AsyncMutex> browser_event_lock,
    BrowserHostEvent event, ChatOfThread chat_of_thread = {});

// The hook the browser tools report their turns' notices through: holds the harness weakly and starts
// `record_browser_host_event` as a task of its own for each notice; with the harness gone the notice is dropped.
// The browser tools' notices name the thread, not the chat: `chat_of_thread` names it.
[[nodiscard]] browser_tools_mcp::BrowserNoticeSink browser_host_event_hook(
    std::weak_ptr<harness::Harness> harness, std::shared_ptr<async::AsyncMutex> browser_event_lock,
    ChatOfThread chat_of_thread);

// Waits at most `kServiceSignalWait` (1.5 s) for the service's operation lock, so a background loop never stalls
// long behind an interface operation; answers it held, or nothing when the wait ran out (the caller then skips
// that round of work). A lock that becomes free exactly at the deadline is still taken. Never fails.
[[nodiscard]] boost::asio::awaitable<std::optional<async::AsyncMutex::Guard>> wait_operation_lock(Service& service);

}  // namespace zolk::service
