// The GET reads of the local API as data: every exact path and every "prefix and id" path the GET dispatcher
// (get_dispatcher.hpp) recognises, each with the one read that answers it. Paths are compared byte for byte, with
// no decoding and no folding of case or slashes.
//
// A read whose subsystem is not built yet answers not_available (503) "Esta acción todavía no está implementada.",
// never a made-up value; the row stays so that its path is known (and never ends at "Ruta desconocida.").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "server/forward.hpp"
#include "service/forward.hpp"

namespace zolk::server {

// What a read sees of one request. Every view points into the request, which outlives the read.
struct ReadRequest {
    ServerState const& state;
    service::Service& service;
    std::string_view target;  // the whole request target, query included
    std::string_view id;      // the id a prefix row or a segment route cut from the path; empty for exact rows
};

// A read: its JSON value, or the error answered as it is.
using ReadOperation = boost::asio::awaitable<Result<Json>> (*)(ReadRequest const&);

struct ExactRead {
    std::string_view path;
    ReadOperation read;
};

// A path made of a fixed prefix and an id without "/".
struct PrefixRead {
    std::string_view prefix;
    std::size_t min_id_bytes = 1;
    std::size_t max_id_bytes = 0;  // 0: no upper bound
    ReadOperation read;

    // Whether `id` (the rest of the path after the prefix) obeys this row's rule.
    [[nodiscard]] bool takes_id(std::string_view id) const;
};

// The prefix rows, in the order they are tried; an id that breaks a row's rule lets the path go on to the next.
// The last row is the chat page ("/api/v2/chats/" and any chat id without "/", the empty one included).
[[nodiscard]] std::span<PrefixRead const> prefix_reads();

// A path of "/"-separated segments (the empty text before the first "/" counts as segment 0) whose segments 1 to 3
// are "api", "v2" and `collection`, whose segment 5 is `action` and which has from `min_segments` to `max_segments`
// segments; segment 4 is the id.
struct SegmentRead {
    std::string_view collection;
    std::string_view action;
    std::size_t min_segments = 6;
    std::size_t max_segments = 6;
    ReadOperation read;  // none: the path is not_found
};

// The segment rows, tried in order before any other row, only for paths of 6 or more segments. A path that none
// takes goes on to the other rows.
[[nodiscard]] std::span<SegmentRead const> segment_reads();

// The path "/api/v2/imports" and every path beneath "/api/v2/imports/" belong to the import archive's reads.
[[nodiscard]] bool is_import_path(std::string_view path);

// The read of every import path.
[[nodiscard]] ReadOperation import_read();

// The row whose path is exactly `path`, or none.
[[nodiscard]] ExactRead const* find_exact_read(std::string_view path);

// The answer of a read whose subsystem is not built yet: not_available (503).
[[nodiscard]] boost::asio::awaitable<Result<Json>> read_not_built(ReadRequest const& request);

// The longest usage window a read may ask for: 400 days in milliseconds.
inline constexpr std::int64_t kLongestUsageWindowMs = 34'560'000'000;

// The usage window of the query: "from" and "to" each a decimal integer of at least 0 (anything else counts as
// missing; other names are ignored), both present and 0 < to − from ≤ 400 days.
// Errors: invalid_input (409, the generic sentence).
[[nodiscard]] Result<std::pair<std::int64_t, std::int64_t>> usage_window(std::string_view target);

}  // namespace zolk::server
