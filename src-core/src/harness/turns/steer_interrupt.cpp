#include "harness/turns/steer_interrupt.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/blocking_work.hpp"
#include "foundation/utf8.hpp"
#include "foundation/uuid.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/turns/restart_settlement.hpp"
#include "harness/turns/turn_state.hpp"

namespace zolk::harness {

namespace {

namespace asio = boost::asio;
using engine_state::TurnState;

constexpr std::string_view kInvalidSteerMessage = "Mensaje o identidad de envío inválidos.";


bool is_text(Json const& value, std::string_view text)
{
    return value.is_string() && value.get_ref<std::string const&>() == text;
}

// The text members of the items, in order, joined by line feeds.
std::string message_text(std::vector<Json> const& input)
{
    std::string text;
    bool first = true;
    for (auto const& item : input) {
        Json const& part = json_member(item, "text");
        if (!part.is_string())
            continue;
        if (!first)
            text.push_back('\n');
        text.append(part.get_ref<std::string const&>());
        first = false;
    }
    return text;
}

bool has_image(std::vector<Json> const& input)
{
    for (auto const& item : input) {
        if (is_text(json_member(item, "type"), "localImage"))
            return true;
    }
    return false;
}

Result<void> check_steer_input(std::vector<Json> const& input, std::string_view client_user_message_id)
{
    std::string const text = message_text(input);
    if (trim_unicode_white_space(text).empty() && !has_image(input))
        return std::unexpected(invalid_input(kInvalidSteerMessage));
    if (text.size() > kMaxSteerTextBytes)
        return std::unexpected(invalid_input(kInvalidSteerMessage));
    if (!is_uuid_text(client_user_message_id))
        return std::unexpected(invalid_input(kInvalidSteerMessage));
    return {};
}

// Inserts the id; false when it was there already. Past the bound the oldest ids are forgotten one by one, never
// the whole set: an id still recent enough to be retried must keep answering "duplicate".
bool remember_steer_id(Harness& harness, std::string const& id)
{
    return harness.turn_records().remember_steer_id(id, kMaxSteerMessageIds);
}

void forget_steer_id(Harness& harness, std::string const& id)
{
    harness.turn_records().forget_steer_id(id);
}

bool same_generation(Harness& harness, engine_state::ConnectionId const& generation)
{
    return harness.operations().connection() == generation;
}

bool turn_still_open(Harness& harness, std::string_view thread_id, std::string_view turn_id)
{
    auto state = harness.operations().lock();
    for (auto const& [key, operation] : state->operations) {
        if (operation.thread_id == thread_id && operation.turn_id == turn_id &&
            engine_state::is_open(operation.state))
            return true;
    }
    return false;
}

}  // namespace

Json origin_context_item(std::string_view origin)
{
    std::string_view label = "Desde Remoto";
    if (origin == "desktop")
        label = "Desde Desktop";
    else if (origin == "remoto:telefono")
        label = "Desde Remoto (teléfono)";
    else if (origin == "remoto:navegador")
        label = "Desde Remoto (navegador)";
    return Json{{"kind", "application"}, {"value", label}};
}

asio::awaitable<Result<Json>> steer_turn(std::shared_ptr<Harness> harness, std::string thread_id,
                                         std::vector<Json> input, std::string client_user_message_id,
                                         std::optional<std::string> origin)
{
    ZOLK_CO_TRY(check_steer_input(input, client_user_message_id));
    auto const expected_turn = active_turn_id(*harness, thread_id);
    if (!expected_turn)
        co_return std::unexpected(no_active_turn());
    if (!remember_steer_id(*harness, client_user_message_id))
        co_return Json{{"turnId", *expected_turn}, {"duplicate", true}};

    Json params{{"threadId", thread_id},
                {"expectedTurnId", *expected_turn},
                {"input", Json(std::move(input))},
                {"clientUserMessageId", client_user_message_id}};
    if (origin)
        params["additionalContext"] = Json{{"zolk_origin", origin_context_item(*origin)}};
    auto answer = co_await engine_request(*harness, "turn/steer", std::move(params));
    if (!answer) {
        forget_steer_id(*harness, client_user_message_id);
        co_return std::unexpected(std::move(answer).error());
    }
    Json result = std::move(*answer);
    if (result.is_null())
        result = Json::object();
    // Any other answer that is no object goes back as it came.
    if (result.is_object() && json_member(result, "turnId").is_null())
        result["turnId"] = *expected_turn;
    co_return result;
}

asio::awaitable<Result<Json>> interrupt_turn(std::shared_ptr<Harness> harness, std::string thread_id,
                                             std::string turn_id)
{
    auto mark = co_await async::run_blocking([&] { return mark_turn_interrupting(*harness, thread_id, turn_id); });
    ZOLK_CO_TRY(mark);
    if (!mark->newly_marked || mark->already_settled)
        co_return Json::object();
    Json params{{"threadId", thread_id}, {"turnId", turn_id}};
    co_return co_await engine_request(*harness, "turn/interrupt", std::move(params));
}

void interrupt_and_settle(std::string thread_id, std::string turn_id, std::shared_ptr<Harness> harness,
                          engine_state::ConnectionId generation)
{
    auto const executor = harness->executor();
    asio::co_spawn(executor,
                   settle_interrupted_turn(std::move(thread_id), std::move(turn_id), std::move(harness), generation),
                   asio::detached);
}

asio::awaitable<void> settle_interrupted_turn(std::string thread_id, std::string turn_id,
                                              std::shared_ptr<Harness> harness, engine_state::ConnectionId generation)
{
    if (!same_generation(*harness, generation))
        co_return;  // the connection was reset since the marking: the turn is the new connection's to settle
    Json params{{"threadId", thread_id}, {"turnId", turn_id}};
    (void)co_await engine_request(*harness, "turn/interrupt", std::move(params));

    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (std::uint32_t attempt = 0; attempt < kInterruptSettlePasses;) {
        ++attempt;
        if (!same_generation(*harness, generation))
            co_return;
        (void)co_await settle_thread_turns(harness, thread_id);
        if (!turn_still_open(*harness, thread_id, turn_id))
            co_return;
        pause.expires_after(harness->settings().interrupt_settle_delay);
        auto [error] = co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        if (error)
            co_return;
    }
}

}  // namespace zolk::harness
