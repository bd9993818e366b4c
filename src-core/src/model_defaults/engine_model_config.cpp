#include "model_defaults/engine_model_config.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace zolk::model_defaults {

namespace {

constexpr std::array<std::string_view, 2> kModelKeys{"model", "model_reasoning_effort"};
constexpr std::array<std::string_view, 2> kSubagentKeys{"default_subagent_model", "default_subagent_reasoning_effort"};
constexpr std::string_view kPackagedDefaults = "packagedDefaults";

bool sets_value(Json const& object, std::string_view key) { return !json_member(object, key).is_null(); }

// The `type` inside the `name` of an origin or a layer is "packagedDefaults".
bool is_packaged_defaults(Json const& named)
{
    return json_text_member(json_member(named, "name"), "type") == kPackagedDefaults;
}

bool layer_enabled(Json const& layer) { return json_member(layer, "disabledReason").is_null(); }

// The layers of the answer; a `layers` that is not an array has none.
Json const& layers_of(Json const& answer)
{
    static Json const none = Json::array();
    Json const& layers = json_member(answer, "layers");
    return layers.is_array() ? layers : none;
}

bool sets_model_key(Json const& answer, std::string_view key)
{
    Json const& config = json_member(answer, "config");
    if (sets_value(config, key) && !is_packaged_defaults(json_member(json_member(answer, "origins"), key)))
        return true;
    for (auto const& layer : layers_of(answer)) {
        if (layer_enabled(layer) && !is_packaged_defaults(layer) && sets_value(json_member(layer, "config"), key))
            return true;
    }
    return false;
}

bool sets_subagent_key(Json const& answer, std::string_view key)
{
    if (sets_value(json_member(json_member(answer, "config"), "agents"), key))
        return true;
    for (auto const& layer : layers_of(answer)) {
        if (layer_enabled(layer) && sets_value(json_member(json_member(layer, "config"), "agents"), key))
            return true;
    }
    return false;
}

Json effort_value(Choice const& choice) { return choice.effort ? Json(*choice.effort) : Json(nullptr); }

Json& config_object(Json& params)
{
    if (!params.is_object())
        params = Json::object();
    Json& config = params["config"];
    if (!config.is_object())
        config = Json::object();
    return config;
}

}  // namespace

bool config_sets_model(Json const& config_read_answer)
{
    return std::ranges::any_of(kModelKeys, [&](auto key) { return sets_model_key(config_read_answer, key); });
}

bool config_sets_subagent_model(Json const& config_read_answer)
{
    return std::ranges::any_of(kSubagentKeys, [&](auto key) { return sets_subagent_key(config_read_answer, key); });
}

void model_config_overrides(Choice const& choice, Json& params)
{
    config_object(params)["model_reasoning_effort"] = effort_value(choice);
    params["model"] = choice.model;
}

void subagent_model_overrides(Choice const& choice, Json& params)
{
    Json& config = config_object(params);
    config["agents.default_subagent_model"] = choice.model;
    config["agents.default_subagent_reasoning_effort"] = effort_value(choice);
}

void turn_model_overrides(Choice const& choice, Json& params)
{
    params["model"] = choice.model;
    params["effort"] = effort_value(choice);
}

}  // namespace zolk::model_defaults
