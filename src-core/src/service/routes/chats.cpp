// One chat: its page, its native subagents and visualization, the interface's fast send, the creation of a chat, and
// every action on one chat (the action dispatcher's and the per-chat frame's).
#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "async/async_mutex.hpp"
#include "async/blocking_work.hpp"
#include "service/engine/background_task_stop.hpp"
#include "service/routes/chat_collection_routes.hpp"
#include "service/views/chat_history_page.hpp"
#include "service/routes/chat_rename_move_routes.hpp"
#include "service/routes/chat_send_route.hpp"
#include "service/views/chat_timeline.hpp"
#include "service/routes/chat_turn_routes.hpp"
#include "service/send/fast_send.hpp"
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"
#include "service/service.hpp"
#include "service/engine/turn_interrupts.hpp"

namespace zolk::service {

namespace {

// The most turns one page may ask for.
constexpr std::uint64_t kMostPageTurns = 200;

// Digits only, 1 to 200.
std::optional<std::uint64_t> page_turns(std::string_view text)
{
    std::uint64_t value = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 1 || value > kMostPageTurns)
        return std::nullopt;
    return value;
}

// GET "/api/v2/chats/{chat id}": the chat's current timeline page, or an older page of its history before a cursor.
// The query may name only "before" (a history cursor, any text) and "turns" (a whole number of turns from 1 to
// 200). The chat id is the request's raw id (not decoded). Without "before": the current timeline page of the newest
// `turns` turns (the service's own count without it). With "before" and "turns": the history page of `turns` turns
// before that cursor, read on the blocking pool.
// Errors: invalid_input (409, the generic sentence) for another query name, a "turns" that is not such a number, or
// "before" without "turns"; those of the timeline and history reads (not_found "Este chat no existe.", storage
// codes), unchanged.
boost::asio::awaitable<Result<Json>> chat_page_read(ReadRequest const& request)
{
    std::optional<std::string> before;
    std::optional<std::uint64_t> turns;
    for (auto const& [name, value] : request.query) {
        if (name == "before") {
            before = value;
        } else if (name == "turns") {
            turns = page_turns(value);
            if (!turns)
                co_return std::unexpected(invalid_input(kGenericErrorMessage, 409));
        } else {
            co_return std::unexpected(invalid_input(kGenericErrorMessage, 409));
        }
    }

    Service& service = request.service;
    std::string const chat_id(request.id);
    if (!before) {
        ChatTimelineShared const shared{.cache = service.timeline_pages(), .route_lock = *service.route_lock()};
        TimelinePageRequest page{.chat_id = chat_id, .turns = turns, .turn_ids = std::nullopt};
        co_return co_await chat_timeline_page(service.shared_from_this(), shared, std::move(page));
    }
    if (!turns)
        co_return std::unexpected(invalid_input(kGenericErrorMessage, 409));
    co_return co_await async::run_blocking([&] { return chat_history_page(service, chat_id, *turns, *before); });
}

// The interface's send of a message to a chat (segment 4), recorded and started outside the action dispatcher.
boost::asio::awaitable<Result<Json>> fast_send_entry(EntryRequest const& request)
{
    co_return co_await send_and_start(request.service, request.path, request.segments[4], request.body);
}

// A new chat may name who opened it only when the person asks.
bool opened_by_given(Json const& body)
{
    if (!body.is_object())
        return false;
    auto const found = body.find("opened_by");
    return found != body.end() && !found->is_null();
}

}  // namespace

AreaRoutes chat_area()
{
    using namespace rows;
    // FIXME: the native subagent reads and the visualization viewer link answer not_available until their reads
    // exist; editing the last message and warming or cooling a chat's thread are not built yet.
    return AreaRoutes{
        .name = "chats",
        .reads = {{.path = "/api/v2/chats/{chat_id}", .read = chat_page_read},
                  // 6 pieces: the chat's native subagents; 7: the one whose thread id is piece 6.
                  {.path = "{}/api/v2/chats/{chat_id}/subagents"},
                  {.path = "{}/api/v2/chats/{chat_id}/subagents/{thread_id}"},
                  {.path = "{}/api/v2/chats/{chat_id}/visualization"}},
        .entries = {{"{}/api/v2/chats/{chat_id}/send", fast_send_entry},
                    {"{}/api/v2/chats/{chat_id}/edit-last"},
                    {"{}/api/v2/chats/{chat_id}/warm"},
                    {"{}/api/v2/chats/{chat_id}/cool"}},
        .actions = {// A visualization's saved state is not a change the update gate counts.
                    {.paths = {"{}/api/v2/chats/{chat_id}/visualization/state"},
                     .otherwise = step(contract({"token", "state"}))},
                    {.paths = {"{}/api/v2/chats/{chat_id}/subagents/{thread_id}/interrupt"},
                     .otherwise = {.guards = contract({"turn_id"}, true, true), .handler = subagent_turn_interrupt}},
                    {.paths = {"{}/api/v2/chats/{chat_id}/background-stop"},
                     .otherwise = {.guards = contract({"task_id"}, true), .handler = background_task_stop}},
                    // Without an operation to stop, the interrupt belongs to the path router.
                    {.paths = {"{}/api/v2/chats/{chat_id}/interrupt"},
                     .body_key = "operation_id",
                     .otherwise = {.guards = contract({"operation_id", "turn_id"}, true, true),
                                   .handler = chat_turn_interrupt}}},
        .routes = {{"/api/v2/chats", hook("Solo la persona abre un chat propio en una sección.", opened_by_given,
                                          std::nullopt),
                    create_chat_route},
                   // For any other caller this path is an unknown action of the per-chat frame.
                   {.path = "/api/v2/chats/{chat_id}/artifacts",
                    .rules = any(),
                    .handler = chat_artifacts_route,
                    .path_for = PathFor::person},
                   // The first three pieces are not compared: only the fixed words and the number of pieces tell.
                   {"{}/{}/{}/chats/{chat_id}/scheduled/{task_id}", any()}},
        .chat_actions = {{"name", first("Solo la persona cambia el nombre de un chat."), chat_name_route},
                         {"send", any(), route_chat_send},
                         {"goal", any()},
                         {"model", any()},
                         {"pause", any()},
                         {"regent", any()},
                         {"resume", any()},
                         {"session", any(), chat_session_route},
                         {"programs", after_fields("Solo la persona usa este menú.",
                                                   {"id", "action", "x", "y", "text", "key"})},
                         {"approval", after_fields("Solo la persona responde una aprobación.",
                                                   {"request_id", "decision"}),
                          chat_approval_route},
                         {"reconcile", any(), chat_reconcile_route},
                         {"interrupt", any(), chat_interrupt_route},
                         {"fresh-session", after_fields("Solo la persona puede empezar una sesión limpia.", {})},
                         {"notice-interest", after_fields("Solo la persona marca qué avisos le interesan.",
                                                          {"turn_id", "item_id", "interested"})}},
    };
}

}  // namespace zolk::service
