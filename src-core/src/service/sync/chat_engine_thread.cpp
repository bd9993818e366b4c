#include "service/sync/chat_engine_thread.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "async/blocking_work.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_queries.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/threads/thread_read.hpp"
#include "history_store/history_state.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

using EngineStates = std::map<std::string, std::string, std::less<>>;

// Where a partial read starts: the turn's position in the engine's turn index and its id.
struct ReadStart {
    std::uint64_t position = 0;
    std::string turn_id;
};

bool is_final_state(std::string_view state)
{
    return state == "completed" || state == "interrupted" || state == "failed";
}

// The index entry's member at `position`; null when the entry is no array or is shorter.
Json const& entry_member(Json const& entry, std::size_t position)
{
    static Json const kNone;
    return entry.is_array() && entry.size() > position ? entry[position] : kNone;
}

std::string_view text_or_empty(Json const& value)
{
    return value.is_string() ? std::string_view(value.get_ref<std::string const&>()) : std::string_view();
}

// The engine states stored for the chat's turns, when its stored history was read from this very thread; a chat
// that moved to another thread has nothing stored that could match.
Result<EngineStates> stored_engine_states(app_store::AppStore& store, std::string_view chat_id,
                                          std::string_view thread_id)
{
    ZOLK_TRY_ASSIGN(auto state, history_store::read_history_chat_state(store, chat_id));
    if (!state || state->thread_id.empty() || state->thread_id != thread_id)
        return EngineStates{};
    return history_store::list_turn_engine_states(store, chat_id);
}

// The first turn of the index that is not settled, not stored, or stored with another state; when every turn
// matches, the newest one, so that it is read again. None when the read must start from the beginning.
std::optional<ReadStart> first_changed_turn(Json const& index, EngineStates const& stored)
{
    std::size_t position = index.empty() ? 0 : index.size() - 1;
    for (std::size_t i = 0; i < index.size(); ++i) {
        std::string_view const state_text = text_or_empty(entry_member(index[i], 1));
        auto const found = stored.find(text_or_empty(entry_member(index[i], 0)));
        if (!is_final_state(state_text) || found == stored.end() || found->second != state_text) {
            position = i;
            break;
        }
    }
    if (position == 0)
        return std::nullopt;
    Json const& turn_id = entry_member(index[position], 0);
    if (!turn_id.is_string())
        return std::nullopt;
    return ReadStart{.position = position, .turn_id = turn_id.get<std::string>()};
}

}  // namespace

boost::asio::awaitable<Result<Json>> read_chat_engine_thread(std::shared_ptr<Service> service, std::string chat_id,
                                                             std::string thread_id)
{
    std::shared_ptr<harness::Harness> const harness = service->harness();
    auto stored =
        co_await async::run_blocking([&] { return stored_engine_states(service->store(), chat_id, thread_id); });
    ZOLK_CO_TRY(stored);
    if (stored->empty() || harness::engine_name(*harness) == "codex")
        co_return co_await harness::read_engine_thread(harness, std::move(thread_id), 0, std::nullopt);

    if (!harness->threads().contains(thread_id))
        co_return std::unexpected(thread_denied());
    auto connected = co_await harness::connect_engine(harness);
    ZOLK_CO_TRY(connected);

    // Only the index of turns and their states: the turns themselves come with the read that follows.
    Json probe{{"threadId", thread_id}, {"turnIndex", true}};
    auto answer = co_await harness::engine_request(*harness, "thread/read", std::move(probe));
    ZOLK_CO_TRY(answer);
    Json const& index = json_member(json_member(*answer, "thread"), "turnIndex");
    std::optional<ReadStart> start = index.is_array() ? first_changed_turn(index, *stored) : std::nullopt;
    if (!start)
        co_return co_await harness::read_engine_thread(harness, std::move(thread_id), 0, std::nullopt);
    co_return co_await harness::read_engine_thread(harness, std::move(thread_id), start->position,
                                                   std::move(start->turn_id));
}

}  // namespace zolk::service
