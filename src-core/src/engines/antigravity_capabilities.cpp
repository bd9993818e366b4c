#include "engines/antigravity_capabilities.hpp"

namespace zolk::engines {

Json antigravity_engine_capabilities()
{
    Json context_window = Json::object();
    for (auto model : kBuiltinAntigravityModels)
        context_window[std::string(model)] = 1048576;
    return Json{
        {"steer", "zolk"},
        {"steerAttachments", "zolk"},
        {"imagesInMessage", true},
        {"backgroundTasks", false},
        {"backgroundCommands", "zolk"},
        {"warm", true},
        {"compactionNotice", true},
        {"rateLimits", "estimated"},
        {"skills", "zolk"},
        {"toolDetails", "zolk"},
        {"accountSwitch", "zolk"},
        {"limitSignal", true},
        {"contextWindow", std::move(context_window)},
        {"minVersion", "1.5.19"},
        {"account", {{"login", "external"}, {"label", "Antigravity"}, {"loginHint", kAntigravitySignInHint}}},
    };
}

}  // namespace zolk::engines
