#include "subagent_callbacks_service/subagent_thread_read.hpp"

#include <utility>

#include "foundation/core_error.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/turns/turn_state.hpp"
#include "native_history/thread_read.hpp"
#include "subagents/subagent_record.hpp"
#include "subagents/subagents_errors.hpp"

namespace zolk::subagent_callbacks_service {

namespace asio = boost::asio;

namespace {

bool is_subagent_of(harness::Harness& harness, std::string const& child, std::string const& root)
{
    auto const record = harness.threads().subagent(child);
    return record && record->root == root;
}

// The child's last turn moves its record as that turn's own notification would have: a turn still running as a
// start, any other as a completion.
void refresh_status(harness::Harness& harness, std::string const& child, Json const& last_turn)
{
    auto const status = json_text_member(last_turn, "status");
    bool const running = status == "inProgress" || status == "interrupting";
    Json params = Json::object();
    params["turn"] = last_turn;
    (void)harness.threads().note_subagent_event(child, running ? "turn/started" : "turn/completed", params);
}

Json child_view(harness::Harness& harness, std::string const& child)
{
    auto const record = harness.threads().subagent(child);
    return record ? subagents::subagent_view(*record) : Json(nullptr);
}

}  // namespace

asio::awaitable<Result<Json>> read_subagent_thread(std::shared_ptr<harness::Harness> holder, std::string root,
                                                   std::string child)
{
    harness::Harness& harness = *holder;
    auto owner = harness::check_thread_owner(harness, root);
    ZOLK_CO_TRY(owner);
    if (!is_subagent_of(harness, child, root))
        co_return std::unexpected(subagents::subagent_scope_denied());

    auto connected = co_await harness::connect_engine(holder);
    ZOLK_CO_TRY(connected);
    Json params = Json::object();
    params["threadId"] = child;
    params["includeTurns"] = true;
    auto answer = co_await harness::engine_request(harness, "thread/read", std::move(params));
    ZOLK_CO_TRY(answer);

    Json const& thread = json_member(*answer, "thread");
    if (json_text_member(thread, "id") != child)
        co_return std::unexpected(harness::thread_mismatch());
    auto scoped = harness.threads().adopt_subagent(thread);
    ZOLK_CO_TRY(scoped);

    Json const& turns = json_member(thread, "turns");
    if (turns.is_array() && !turns.empty()) {
        refresh_status(harness, child, turns.back());
        auto persisted = co_await harness::persist_journal_off_io(harness);
        ZOLK_CO_TRY(persisted);
    }

    auto history = native_history::convert_thread_read(thread);
    ZOLK_CO_TRY(history);
    Json result = Json::object();
    result["agent"] = child_view(harness, child);
    result["history"] = std::move(*history).to_json();
    result["read_only"] = true;
    co_return result;
}

}  // namespace zolk::subagent_callbacks_service
