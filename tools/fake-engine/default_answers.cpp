#include "default_answers.hpp"

namespace zolk::fake_engine {
namespace {

Json member_or(Json const& object, char const* name, Json fallback)
{
    if (object.is_object()) {
        auto found = object.find(name);
        if (found != object.end())
            return *found;
    }
    return fallback;
}

Json initialize_result(DefaultContext const& context)
{
    Json result = {{"userAgent", "zolk_fake_engine/0.1"}};
    // Without CODEX_HOME the engine names no home, and the harness's home check refuses it, as it should.
    if (context.codex_home)
        result["codexHome"] = *context.codex_home;
    return result;
}

Json config_read_result(Json const& params)
{
    Json config = {
        {"agents", {{"enabled", false}}},
        {"approval_policy", "never"},
        {"features", {{"apps", false}, {"plugins", false}}},
        {"sandbox_mode", "danger-full-access"},
        {"web_search", "live"},
    };
    bool const with_layers = member_or(params, "includeLayers", false) == Json(true);
    return {{"config", std::move(config)}, {"origins", Json::object()},
            {"layers", with_layers ? Json::array() : Json(nullptr)}};
}

// The answer of an engine that runs the thread where it was asked to, under the fixed policy, with the model
// it was asked for (or a model of its own when none was named).
Json thread_result(Json const& params, std::string thread_id)
{
    Json const config = member_or(params, "config", Json::object());
    Json const effort = member_or(config, "model_reasoning_effort", nullptr);
    return {
        {"approvalPolicy", "never"},
        {"cwd", member_or(params, "cwd", nullptr)},
        {"model", member_or(params, "model", "fake-model")},
        {"reasoningEffort", effort.is_string() ? effort : Json("medium")},
        {"sandbox", {{"type", "dangerFullAccess"}}},
        {"thread", {{"id", std::move(thread_id)}}},
    };
}

}  // namespace

std::optional<Json> default_result(std::string_view method, Json const& params, DefaultContext& context)
{
    if (method == "initialize")
        return initialize_result(context);
    if (method == "config/read")
        return config_read_result(params);
    if (method == "thread/start")
        return thread_result(params, "fake-thread-" + std::to_string(++context.threads_started));
    if (method == "thread/resume") {
        Json const id = member_or(params, "threadId", nullptr);
        return thread_result(params, id.is_string() ? id.get<std::string>() : std::string());
    }
    return std::nullopt;
}

}  // namespace zolk::fake_engine
