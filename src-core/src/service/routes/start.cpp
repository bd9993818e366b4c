// The start of the interface. GET "/api/bootstrap" is its first request: the one API read the server's guard lets
// through without the session cookie, and the answer on which the guard sets that cookie. Its body hands the
// interface this run's CSRF token, which every later write repeats. GET "/api/v2/state" answers the same start
// state without the additions, for a refresh under the session.
#include <memory>

#include "async/blocking_work.hpp"
#include "dictation/voice_feature.hpp"
#include "friction/friction_journal.hpp"
#include "harness/harness.hpp"
#include "service/views/bootstrap_state.hpp"
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

using Read = boost::asio::awaitable<Result<Json>>;

// The service's bootstrap state alone. Errors: those of the bootstrap state read, unchanged.
Read start_state_read(ReadRequest const& request)
{
    std::shared_ptr<Service> service = request.service.shared_from_this();
    BootstrapState& kept = service->bootstrap();
    co_return co_await read_bootstrap_state(std::move(service), kept);
}

// The bootstrap state with four keys set over it: "csrf" (this run's token), "debug_log" (true), "friction" (whether
// a friction folder is found; the folder itself is not sent) and "voice_feature" (whether voice mode is switched on
// in the core state folder). The state read's error is answered with nothing added.
Read bootstrap_read(ReadRequest const& request)
{
    auto read = co_await start_state_read(request);
    ZOLK_CO_TRY_ASSIGN(Json answer, read);

    Service& service = request.service;
    bool const voice =
        co_await async::run_blocking([&] { return dictation::voice_feature_on(service.harness()->core_dir()); });
    answer["csrf"] = std::string(request.server.csrf_token);
    answer["debug_log"] = true;
    answer["friction"] = friction::friction_dir().has_value();
    answer["voice_feature"] = voice;
    co_return answer;
}

}  // namespace

AreaRoutes start_area()
{
    using namespace rows;
    // FIXME: the start report and the introduction's state answer not_available until their reads exist.
    return AreaRoutes{
        .name = "start",
        .reads = {{"/api/bootstrap", bootstrap_read},
                  {"/api/v2/state", start_state_read},
                  {"/api/v2/onboarding/intro", nullptr},  // the introduction conversation's state
                  {"/api/v2/boot", nullptr}},              // this run's start report
        .routes = {{"/api/v2/onboarding", first("Solo la persona completa su bienvenida.")},
                   {"/api/v2/onboarding/intro", first("Solo la interfaz arranca la presentación.")},
                   {"/api/v2/boot/seen", any()},
                   {"/api/v2/whats-new/seen", first("Solo la persona cierra las novedades.")}},
    };
}

}  // namespace zolk::service
