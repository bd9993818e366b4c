// Listing a root's subagent threads from the engine and adopting them, so subagents that the program missed (it was
// not running, or the engine was restarted) are filed under their root again.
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

// At most this many `thread/list` pages per pass (one pass for live threads, one for archived ones).
inline constexpr int kSubagentListPageLimit = 20;
inline constexpr int kSubagentListPageSize = 100;

// Connects the engine and lists the root's subagent threads (live, then archived, oldest first, page by page),
// adopts them until a sweep adopts nothing more (a subagent may be listed before its parent) and writes the
// journal. Answers `native_subagents_view` with `complete` (every page was read and every thread adopted) and
// `unresolved_count` (the threads left unadopted). One listing runs at a time per harness. An error before the
// adoption records nothing.
// Errors: thread_denied, subagent_root_required (the root is itself a subagent), those of connect_engine and
// engine_request, stale_connection (the connection changed while listing), subagent_response_invalid (a page
// without a `data` list), subagent_cursor_invalid (the same cursor twice in a row), storage_error.
[[nodiscard]] boost::asio::awaitable<Result<Json>> list_subagent_threads(std::shared_ptr<harness::Harness> harness,
                                                                         std::string root);

}  // namespace zolk::subagents_harness
