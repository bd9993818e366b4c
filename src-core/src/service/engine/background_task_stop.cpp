#include "service/engine/background_task_stop.hpp"

#include <string>
#include <string_view>

#include "app_store/chats.hpp"
#include "async/blocking_work.hpp"
#include "background_commands/background_commands.hpp"
#include "foundation/clock.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "service/dispatch/action_dispatcher.hpp"
#include "service/dispatch/request_fields.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

// Path pieces: "", "api", "v2", "chats", chat id, "background-stop".
constexpr std::size_t kChatPiece = 4;

// The ids of the program's own background commands; every other id names a task of the engine.
constexpr std::string_view kCommandPrefix = "zolk-bg-";

}  // namespace

boost::asio::awaitable<Result<Json>> background_task_stop(ActionRequest const& request)
{
    Service& service = request.service;
    std::string const chat_id(request.segments.at(kChatPiece));
    auto read = co_await async::run_blocking([&] { return app_store::read_chat(service.store(), chat_id); });
    ZOLK_CO_TRY_ASSIGN(Json const chat, std::move(read));
    auto const thread = json_string_member(chat, "thread_id");
    if (!thread)
        co_return std::unexpected(thread_denied());
    ZOLK_CO_TRY_ASSIGN(std::string_view const task_id, require_str_field(request.body, "task_id"));

    if (task_id.starts_with(kCommandPrefix)) {
        co_return background_commands::stop_background_command(
            task_id, background_commands::CommandAsker{.chat_id = chat_id, .thread_id = *thread}, now_unix_ms());
    }
    Json params{{"taskId", task_id}, {"threadId", *thread}};
    co_return co_await harness::engine_request(*service.harness(), "thread/stopBackgroundTask", std::move(params));
}

}  // namespace zolk::service
