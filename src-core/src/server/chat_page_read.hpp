// The chat page read of the local API, GET "/api/v2/chats/{chat id}": the chat's current timeline page, or an older
// page of its history before a cursor. The query may name only "before" (a history cursor, any text) and "turns"
// (a whole number of turns from 1 to 200).
#pragma once

#include <boost/asio/awaitable.hpp>

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "server/get_read_table.hpp"

namespace zolk::server {

// The most turns one page may ask for.
inline constexpr std::uint64_t kMostPageTurns = 200;

// The chat id is the request's `id`, raw (not decoded). Without "before": the current timeline page of the newest
// `turns` turns (the service's own count without it). With "before" and "turns": the history page of `turns` turns
// before that cursor, read on the blocking pool.
// Errors: invalid_input (409, the generic sentence) for another query name, a "turns" that is not such a number, or
// "before" without "turns"; those of the timeline and history reads (not_found "Este chat no existe.", storage
// codes), unchanged.
[[nodiscard]] boost::asio::awaitable<Result<Json>> read_chat_page(ReadRequest const& request);

}  // namespace zolk::server
