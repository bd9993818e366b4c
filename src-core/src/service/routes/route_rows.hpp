// The rows of the local API's route tables, one kind per stage a request passes. Each area of the API (route_areas.hpp)
// lists its rows of every kind; the tables (route_tables.hpp) gather them, and each stage walks its kind in one
// fixed order:
//   - a GET read: the zones, then the exact paths, then the segment forms (api_entry.hpp);
//   - a POST: the entry rows, answered before anything else (api_entry.hpp); then the action rows of the action
//     dispatcher (action_dispatcher.hpp); then the rows of the path router (api_path_router.hpp), the per-chat
//     actions last.
//
// A path form is one of three (route_match.hpp): an exact path; a segment form of "/"-separated pieces where a
// "{…}" piece matches any piece; or a prefix ending in "{*name}" that takes every path beneath it.
//
// A row whose subsystem is not built yet keeps its path and has no operation: once its rules have passed it answers
// not_available (503) "Esta acción todavía no está implementada.", never a made-up value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/dispatch/api_route.hpp"
#include "service/dispatch/caller_kind.hpp"
#include "service/forward.hpp"
#include "service/routes/server_context.hpp"

namespace zolk::service {

struct ActionRequest;

// ---- GET reads.

// The query of a read: a later pair replaces an earlier one of the same name; each read decides what its names and
// values must be.
using ReadQuery = std::map<std::string, std::string, std::less<>>;

// What a read sees of one request. Every view points into the request, which outlives the read.
struct ReadRequest {
    Service& service;
    ServerContext const& server;
    ReadQuery const& query;
    std::string_view id;  // the first named piece of a segment form; empty for exact paths
};

// A read: its JSON value, or the error answered as it is.
using ReadOperation = boost::asio::awaitable<Result<Json>> (*)(ReadRequest const&);

struct ReadRoute {
    std::string_view path;  // an exact path or a segment form
    ReadOperation read = nullptr;
    // For a segment form: the id (its first named piece) must be this long, or the path goes on to the next row.
    std::size_t min_id_bytes = 0;
    std::size_t max_id_bytes = 0;  // 0: no upper bound
};

// ---- POSTs answered at the entry, before the update gate, the route lock and the action dispatcher.

struct EntryRequest {
    Service& service;
    ServerContext const& server;
    std::string_view path;
    Json const& body;
    std::span<std::string_view const> segments;  // the path cut at every "/", the empty first piece kept
};

using EntryOperation = boost::asio::awaitable<Result<Json>> (*)(EntryRequest const&);

struct EntryRoute {
    std::string_view path;  // an exact path or a segment form
    EntryOperation run = nullptr;
};

// ---- The rows of the path router and its per-chat frame.

// Who may call a route, and when the caller is tested.
enum class CallerRule : std::uint8_t {
    any,                  // every caller alike
    person_first,         // an agent is refused before the body is looked at
    person_after_fields,  // the row's contract is checked first, then an agent is refused
    hook,                 // the row's contract (if any) first, then its hook tells whether this call is the person's
};

// For a `hook` row: whether a request with this body may come from the person only.
using PersonOnlyWhen = bool (*)(Json const& body);

// The caller rule of a row and the body keys checked with it. Every other contract is the handler's, in its route's
// own order.
struct RouteRules {
    CallerRule caller = CallerRule::any;
    std::string_view refusal;  // the consent_required sentence of a person-only route
    std::optional<std::vector<std::string_view>> contract;
    PersonOnlyWhen person_only_when = nullptr;  // hook rows only
};

// Whether a row is served while an update is being applied.
enum class UpdateGateRule : std::uint8_t {
    checked,  // the update gate admits (and counts) the request first
    skipped,  // the one path by which the updater reports readiness while the gate refuses everything else
};

// Which callers a row's path is matched for at all.
enum class PathFor : std::uint8_t {
    everyone,
    person,  // an agent's request goes on down the matching order as if the row were not there
};

struct ApiRoute {
    std::string_view path;  // an exact path, a segment form, or a prefix form
    RouteRules rules;
    RouteHandler handler = nullptr;
    // The ceiling of the request body at the entry; none: the server's default.
    std::optional<std::uint64_t> body_ceiling = std::nullopt;
    // For a prefix form: the rest of the path must be 1 to this many bytes without "/", tested after the caller
    // rule; otherwise invalid_input (409).
    std::size_t max_id_bytes = 0;
    UpdateGateRule gate = UpdateGateRule::checked;
    PathFor path_for = PathFor::everyone;
};

// One action of /api/v2/chats/{chat_id}/{action}.
struct ChatAction {
    std::string_view name;
    RouteRules rules;
    ChatRouteHandler handler = nullptr;
};

// A path and everything beneath it that one area owns whole.
struct RouteZone {
    std::string_view path;        // the zone is this path and every path that begins with it and "/"
    ReadOperation read = nullptr;  // every GET of the zone
    std::optional<std::uint64_t> body_ceiling;  // of every POST beneath the path
    // Tested before a POST beneath the path is matched. Errors: the zone's own.
    Result<void> (*admit)(Service&) = nullptr;
    // The exact paths beneath; any other path beneath is not_found (404) "Ruta desconocida.".
    std::vector<ApiRoute> routes;
};

// ---- The rows of the action dispatcher.

using ActionHandler = boost::asio::awaitable<Result<Json>> (*)(ActionRequest const&);

// The dispatcher's guards, applied in this order.
struct RouteGuards {
    std::optional<std::vector<std::string_view>> contract;  // the body's allowed keys, when the dispatcher checks them
    bool admission = false;   // the update gate admits and counts the change
    bool transition = false;  // no update ended since the request arrived
};

struct RouteStep {
    RouteGuards guards;
    ActionHandler handler = nullptr;
    // Tested before the guards (only its caller rule: the guards hold the contract).
    RouteRules rules = {};
};

// What a route does with a body whose `action` is none of its actions' names (or is missing, or not a text).
enum class OtherAction : std::uint8_t {
    run,     // runs the route's `otherwise` step
    refuse,  // the route owns its path: invalid_input (409, generic sentence)
    pass,    // the request goes on down the table
};

struct ActionRoute {
    // Segment forms, any one of which takes the request.
    std::vector<std::string_view> paths;
    std::string_view body_key;  // when not empty, the route takes only a body object holding this key
    RouteGuards before;         // applied once the path matched, before the action is chosen
    std::vector<std::pair<std::string_view, RouteStep>> actions;  // by the body's `action` text, in test order
    OtherAction other = OtherAction::run;
    RouteStep otherwise;  // the only step of a route without actions
};

// ---- One area's rows of every kind.

struct AreaRoutes {
    std::string_view name;
    std::vector<ReadRoute> reads;
    std::vector<RouteZone> zones;
    std::vector<EntryRoute> entries;
    std::vector<ActionRoute> actions;
    std::vector<ApiRoute> routes;
    std::vector<ChatAction> chat_actions;
};

}  // namespace zolk::service
