#include "update/update_status.hpp"

#include "update/shutdown_tracker.hpp"
#include "update/update_gate.hpp"

namespace zolk::update {

Json update_status_json(std::string_view installed_version, UpdateGate& gate, ShutdownTracker* shutdown)
{
    // FIXME: the desktop's updater reports its own status once its host interface exists; until then every start
    // is one without the desktop updater.
    Json status{{"enabled", false},
                {"status", "development_disabled"},
                {"installed_version", std::string(installed_version)},
                {"channel", "stable"}};
    // No flush is ever offered before the updater exists, so none is pending.
    status["safety"] = Json{{"applying", update_gate_applying(gate)}, {"flush", nullptr}};

    if (!shutdown)
        return status;
    Json const state = shutdown->status.copy();
    if (json_member(state, "phase") != "idle") {
        Json view = Json::object();
        for (char const* key : {"phase", "kind", "target"})
            view[key] = json_member(state, key);
        status["shutdown"] = std::move(view);
    }
    return status;
}

}  // namespace zolk::update
