#include "harness/subagent_model_default.hpp"

#include <string_view>

#include "foundation/utf8.hpp"
#include "harness/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/model_account.hpp"
#include "harness/model_catalog.hpp"

namespace zolk::harness {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kModelKey = "default_subagent_model";
constexpr std::string_view kEffortKey = "default_subagent_reasoning_effort";

// `agents.<key>` of a configuration object is present and not null.
bool agents_sets(Json const& config, std::string_view key)
{
    if (!config.is_object())
        return false;
    auto const agents = config.find("agents");
    if (agents == config.end() || !agents->is_object())
        return false;
    auto const value = agents->find(key);
    return value != agents->end() && !value->is_null();
}

bool layer_enabled(Json const& layer)
{
    auto const reason = layer.find("disabledReason");
    return reason == layer.end() || reason->is_null();
}

bool any_enabled_layer_sets(Json const& answer, std::string_view key)
{
    if (!answer.is_object())
        return false;
    auto const layers = answer.find("layers");
    if (layers == answer.end() || !layers->is_array())
        return false;
    for (auto const& layer : *layers) {
        if (!layer.is_object() || !layer_enabled(layer))
            continue;
        if (auto const config = layer.find("config"); config != layer.end() && agents_sets(*config, key))
            return true;
    }
    return false;
}

bool effective_config_sets(Json const& answer, std::string_view key)
{
    if (!answer.is_object())
        return false;
    auto const config = answer.find("config");
    return config != answer.end() && agents_sets(*config, key);
}

}  // namespace

bool config_sets_subagent_default(Json const& answer)
{
    return effective_config_sets(answer, kModelKey) || any_enabled_layer_sets(answer, kModelKey)
           || effective_config_sets(answer, kEffortKey) || any_enabled_layer_sets(answer, kEffortKey);
}

void apply_subagent_default(model_defaults::Choice const& choice, Json& params)
{
    if (!params.is_object())
        params = Json::object();
    Json& config = params["config"];
    if (!config.is_object())
        config = Json::object();
    config["agents.default_subagent_model"] = choice.model;
    config["agents.default_subagent_reasoning_effort"] = choice.effort ? Json(*choice.effort) : Json(nullptr);
}

asio::awaitable<Result<void>> ensure_subagent_default(Harness& harness, std::filesystem::path working_folder,
                                                      Json& params)
{
    // The engine takes the folder as JSON text; a name that is not UTF-8 would reach it as another folder.
    std::string cwd = working_folder.string();
    if (!is_valid_utf8(cwd))
        co_return std::unexpected(core_error_for_code("workspace_unavailable"));
    Json config_params = Json::object();
    config_params["includeLayers"] = true;
    config_params["cwd"] = std::move(cwd);
    auto config = co_await engine_request(harness, "config/read", std::move(config_params));
    if (!config)
        co_return std::unexpected(config.error());
    if (config_sets_subagent_default(*config))
        co_return Result<void>{};

    auto binding = co_await resolve_account_model(harness, model_defaults::Role::agent);
    if (!binding)
        co_return std::unexpected(binding.error());
    if (!*binding)
        co_return Result<void>{};
    auto checked = co_await check_model_account(harness, (*binding)->account_fingerprint, (*binding)->generation);
    if (!checked)
        co_return std::unexpected(checked.error());
    apply_subagent_default((*binding)->choice, params);
    co_return Result<void>{};
}

}  // namespace zolk::harness
