#include "update/update_status.hpp"

#include "service/service.hpp"
#include "service/startup_hooks.hpp"
#include "update/shutdown_tracker.hpp"
#include "update/update_gate.hpp"

namespace zolk::update {

Json update_status_json(service::Service& service)
{
    // FIXME: the desktop's updater reports its own status once its host interface exists; until then every start
    // is one without the desktop updater.
    Json status{{"enabled", false},
                {"status", "development_disabled"},
                {"installed_version", service::installed_version(service)},
                {"channel", "stable"}};
    // No flush is ever offered before the updater exists, so none is pending.
    status["safety"] = Json{{"applying", update_gate_applying(*service.update_gate)}, {"flush", nullptr}};

    if (!service.shutdown)
        return status;
    Json const shutdown = service.shutdown->status.copy();
    if (json_member(shutdown, "phase") != "idle") {
        Json view = Json::object();
        for (char const* key : {"phase", "kind", "target"})
            view[key] = json_member(shutdown, key);
        status["shutdown"] = std::move(view);
    }
    return status;
}

}  // namespace zolk::update
