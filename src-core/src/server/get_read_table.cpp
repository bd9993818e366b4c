#include "server/get_read_table.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>

#include "mcp_servers/mcp_server_list.hpp"
#include "server/bootstrap_route.hpp"
#include "server/chat_page_read.hpp"
#include "server/query_params.hpp"
#include "server/server_state.hpp"
#include "service/api_path_router.hpp"
#include "service/blocking_work.hpp"
#include "service/service.hpp"
#include "service/startup_hooks.hpp"
#include "update/shutdown_tracker.hpp"
#include "window_host/window_host.hpp"

namespace zolk::server {

namespace {

using Read = boost::asio::awaitable<Result<Json>>;

Read bootstrap_read(ReadRequest const& request)
{
    co_return co_await bootstrap_answer(request.state);
}

Read start_state_read(ReadRequest const& request)
{
    co_return co_await start_state_answer(request.state);
}

// The person's MCP servers and the program's own: a file read, so it runs on the blocking pool.
Read mcp_read(ReadRequest const& request)
{
    service::Service& service = request.service;
    Json servers =
        co_await service::off_io_thread(service, [&] { return mcp_servers::list_mcp_servers(service.root); });
    co_return servers;
}

Read update_read(ReadRequest const& request)
{
    co_return service::update_status_view(request.service);
}

// A copy of this run's shutdown status record.
Read shutdown_read(ReadRequest const& request)
{
    if (!request.service.shutdown)
        co_return std::unexpected(service::route_not_available());
    co_return request.service.shutdown->status.copy();
}

// The main window's state. The host's operations block their caller, so the call runs on the blocking pool.
Read window_read(ReadRequest const& request)
{
    std::shared_ptr<window_host::WindowHost> const host = request.state.window_host;
    if (!host) {
        Json unavailable = Json::object();
        unavailable["available"] = false;
        co_return unavailable;
    }
    co_return co_await service::off_io_thread(request.service, [&] { return host->window_state(); });
}

// The window is checked here; the summary itself waits for the usage reports.
Read usage_read(ReadRequest const& request)
{
    auto const window = usage_window(request.target);
    ZOLK_CO_TRY(window);
    co_return std::unexpected(service::route_not_available());
}

// A whole decimal integer of at least 0, or none.
std::optional<std::int64_t> non_negative_integer(std::string_view text)
{
    std::int64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// FIXME: each read below that answers read_not_built is served by its subsystem's own view once that exists; the
// comment names what it waits for.
constexpr ExactRead kExactReads[] = {
    {"/api/bootstrap", bootstrap_read},
    {"/api/v2/state", start_state_read},
    {"/api/v2/account", read_not_built},              // the engine account read (asks the engine)
    {"/api/v2/native-apps-status", read_not_built},   // the native apps check (asks the engine)
    {"/api/v2/engine", read_not_built},               // the engines' installation and sign-in facts
    {"/api/v2/accounts", read_not_built},             // the engines' sign-in states
    {"/api/v2/models", read_not_built},               // the account and model overview
    {"/api/v2/skills", read_not_built},               // the skills list as the engines see it
    {"/api/v2/user-skills", read_not_built},          // the person's own and learned skills
    {"/api/v2/mcp", mcp_read},
    {"/api/v2/integrations", read_not_built},         // the integrations catalogue
    {"/api/v2/mods", read_not_built},                 // the installed mods
    {"/api/v2/collections", read_not_built},          // the collections overview
    {"/api/v2/collections/canvases", read_not_built}, // the shared canvases
    {"/api/v2/design-systems", read_not_built},       // the design library
    {"/api/v2/memory/user", read_not_built},          // the person's memory document
    {"/api/v2/memory/curated", read_not_built},       // the memory-curation changes
    {"/api/v2/routines", read_not_built},             // the routines view
    {"/api/v2/routines/archived", read_not_built},    // the archived routines
    {"/api/v2/waits", read_not_built},                // the waiting chats
    {"/api/v2/webhooks", read_not_built},             // the webhooks view
    {"/api/v2/decisions", read_not_built},            // the decisions view
    {"/api/v2/credentials", read_not_built},          // the saved-logins view
    {"/api/v2/files/folders", read_not_built},        // the allowed document folders
    {"/api/v2/browser", read_not_built},              // the browser's tabs
    {"/api/v2/browser/bookmarks", read_not_built},    // the bookmarks tree
    {"/api/v2/browser/extensions", read_not_built},   // the browser's extensions
    {"/api/v2/browser/import", read_not_built},       // the browser import's state and settings
    {"/api/v2/browser/suggest", read_not_built},      // suggestions from the imported history
    {"/api/v2/interface/language", read_not_built},   // the interface language view
    {"/api/v2/diagnostics", read_not_built},          // the diagnostics settings view
    {"/api/v2/usage", usage_read},
    {"/api/v2/location", read_not_built},             // the location summary
    {"/api/v2/notifications", read_not_built},        // the notice settings view
    {"/api/v2/remote", read_not_built},               // the remote access status
    {"/api/v2/onboarding/intro", read_not_built},     // the introduction conversation's state
    {"/api/v2/evolve", read_not_built},               // the Evolve settings, outbox and status
    {"/api/v2/evolve/forum", read_not_built},         // the Evolve forum and open experiments
    {"/api/v2/evolve/inbox", read_not_built},         // the Evolve inbox
    {"/api/v2/update", update_read},
    {"/api/v2/shutdown", shutdown_read},
    {"/api/v2/shutdown/preview", read_not_built},     // what closing now would interrupt
    {"/api/v2/boot", read_not_built},                 // this run's start report
    {"/api/v2/window", window_read},
};

constexpr std::size_t kAnyLength = std::numeric_limits<std::size_t>::max();

// FIXME: the native subagent reads, the visualization viewer link and the mod data and state reads answer
// not_available until their reads exist.
constexpr SegmentRead kSegmentReads[] = {
    // A subagent path of 8 segments or more is no path at all.
    {.collection = "chats", .action = "subagents", .min_segments = 8, .max_segments = kAnyLength, .read = nullptr},
    // 6 segments: the chat's native subagents; 7: the one whose thread id is segment 6.
    {.collection = "chats", .action = "subagents", .min_segments = 6, .max_segments = 7, .read = read_not_built},
    {.collection = "chats", .action = "visualization", .min_segments = 6, .max_segments = 6, .read = read_not_built},
    {.collection = "mods", .action = "data", .min_segments = 6, .max_segments = 6, .read = read_not_built},
    {.collection = "mods", .action = "state", .min_segments = 6, .max_segments = 6, .read = read_not_built},
};

constexpr std::string_view kImportsPath = "/api/v2/imports";
constexpr std::string_view kImportsPrefix = "/api/v2/imports/";

constexpr PrefixRead kPrefixReads[] = {
    {.prefix = "/api/v2/evolve/inbox/", .min_id_bytes = 1, .max_id_bytes = 80, .read = read_not_built},  // inbox line
    {.prefix = "/api/v2/memory/section/", .min_id_bytes = 1, .max_id_bytes = 0, .read = read_not_built},  // section
    {.prefix = "/api/v2/routines/", .min_id_bytes = 1, .max_id_bytes = 0, .read = read_not_built},  // one routine
    {.prefix = "/api/v2/webhooks/", .min_id_bytes = 1, .max_id_bytes = 0, .read = read_not_built},  // one webhook
    {.prefix = "/api/v2/chats/", .min_id_bytes = 0, .max_id_bytes = 0, .read = read_chat_page},
};

}  // namespace

bool PrefixRead::takes_id(std::string_view id) const
{
    return id.size() >= min_id_bytes && (max_id_bytes == 0 || id.size() <= max_id_bytes) &&
           id.find('/') == std::string_view::npos;
}

std::span<PrefixRead const> prefix_reads()
{
    return kPrefixReads;
}

std::span<SegmentRead const> segment_reads()
{
    return kSegmentReads;
}

bool is_import_path(std::string_view path)
{
    return path == kImportsPath || path.starts_with(kImportsPrefix);
}

// FIXME: the import archive's reads answer not_available until the import subsystem serves them.
ReadOperation import_read()
{
    return read_not_built;
}

ExactRead const* find_exact_read(std::string_view path)
{
    auto const found = std::find_if(std::begin(kExactReads), std::end(kExactReads),
                                    [&](ExactRead const& row) { return row.path == path; });
    return found == std::end(kExactReads) ? nullptr : found;
}

boost::asio::awaitable<Result<Json>> read_not_built(ReadRequest const&)
{
    co_return std::unexpected(service::route_not_available());
}

Result<std::pair<std::int64_t, std::int64_t>> usage_window(std::string_view target)
{
    QueryValues const query = read_query(target);
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    if (auto const found = query.find("from"); found != query.end())
        from = non_negative_integer(found->second);
    if (auto const found = query.find("to"); found != query.end())
        to = non_negative_integer(found->second);
    // Both are at least 0, so the difference cannot overflow.
    if (!from || !to || *to - *from <= 0 || *to - *from > kLongestUsageWindowMs)
        return std::unexpected(core_error_for_code("invalid_input"));
    return std::pair{*from, *to};
}

}  // namespace zolk::server
