#include "harness/thread_model_terms.hpp"

#include <array>
#include <string_view>

#include "harness/model_resolution.hpp"

namespace zolk::harness {

namespace {

constexpr std::array<std::string_view, 2> kModelKeys{"model", "model_reasoning_effort"};
constexpr std::string_view kPackagedDefaults = "packagedDefaults";

Json const* member(Json const& object, std::string_view name)
{
    if (!object.is_object())
        return nullptr;
    auto const it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

bool sets_value(Json const& object, std::string_view key)
{
    auto const* value = member(object, key);
    return value && !value->is_null();
}

// The `type` inside a `name` object (of an origin or a layer) is "packagedDefaults".
bool is_packaged_defaults(Json const* named)
{
    auto const* name = named ? member(*named, "name") : nullptr;
    auto const* type = name ? member(*name, "type") : nullptr;
    return type && type->is_string() && type->get_ref<std::string const&>() == kPackagedDefaults;
}

bool effective_config_sets_model(Json const& answer)
{
    auto const* config = member(answer, "config");
    if (!config)
        return false;
    auto const* origins = member(answer, "origins");
    for (auto key : kModelKeys) {
        if (sets_value(*config, key) && !is_packaged_defaults(origins ? member(*origins, key) : nullptr))
            return true;
    }
    return false;
}

bool layer_sets_model(Json const& layer)
{
    if (auto const* disabled = member(layer, "disabledReason"); disabled && !disabled->is_null())
        return false;
    if (is_packaged_defaults(&layer))
        return false;
    auto const* config = member(layer, "config");
    if (!config)
        return false;
    for (auto key : kModelKeys) {
        if (sets_value(*config, key))
            return true;
    }
    return false;
}

}  // namespace

bool config_sets_model(Json const& config_read_answer)
{
    if (effective_config_sets_model(config_read_answer))
        return true;
    auto const* layers = member(config_read_answer, "layers");
    if (!layers || !layers->is_array())
        return false;
    for (auto const& layer : *layers) {
        if (layer_sets_model(layer))
            return true;
    }
    return false;
}

void model_config_overrides(model_defaults::Choice const& choice, Json& params)
{
    params["model"] = choice.model;
    auto& config = params["config"];
    if (!config.is_object())
        config = Json::object();
    config["model_reasoning_effort"] = choice.effort ? Json(*choice.effort) : Json(nullptr);
}

Result<void> require_confirmed_model(model_defaults::Choice const& choice, Json const& answer)
{
    if (read_model_choice(answer) == choice)
        return {};
    return std::unexpected(core_error("default_model_mismatch",
                                      "El motor no confirmó el modelo y razonamiento solicitados. Zolk no enviará el "
                                      "mensaje con una sustitución.",
                                      409));
}

}  // namespace zolk::harness
