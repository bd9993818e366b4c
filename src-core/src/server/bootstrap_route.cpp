#include "server/bootstrap_route.hpp"

#include <memory>

#include "dictation/voice_feature.hpp"
#include "friction/friction_journal.hpp"
#include "harness/harness.hpp"
#include "server/server_state.hpp"
#include "service/blocking_work.hpp"
#include "service/bootstrap_state.hpp"
#include "service/service.hpp"

namespace zolk::server {

boost::asio::awaitable<Result<Json>> bootstrap_answer(ServerState const& state)
{
    auto read = co_await start_state_answer(state);
    ZOLK_CO_TRY_ASSIGN(Json answer, read);

    service::Service& service = *state.service;
    bool const voice = co_await service::off_io_thread(
        service, [&] { return dictation::voice_feature_on(service.harness->core_dir); });
    answer["csrf"] = state.csrf_token;
    answer["debug_log"] = true;
    answer["friction"] = friction::friction_dir().has_value();
    answer["voice_feature"] = voice;
    co_return answer;
}

boost::asio::awaitable<Result<Json>> start_state_answer(ServerState const& state)
{
    std::shared_ptr<service::Service> service = state.service;
    service::BootstrapState& kept = service->bootstrap;
    co_return co_await service::read_bootstrap_state(std::move(service), kept);
}

}  // namespace zolk::server
