#include "chat_models/chat_model_choices.hpp"

#include <initializer_list>
#include <string>

#include "chat_models/model_settings.hpp"
#include "engines/engine_identity.hpp"

namespace zolk::chat_models {

namespace fs = std::filesystem;
using model_defaults::Choice;

namespace {

// The member at the end of `path`, or null when a step is missing or passes through something not an object.
Json const& member_at(Json const& settings, std::initializer_list<std::string_view> path)
{
    Json const* value = &settings;
    for (auto key : path)
        value = &json_member(*value, key);
    return *value;
}

// The member `key` of `parent` made an object when it is missing or not one.
Json& object_member(Json& parent, std::string_view key)
{
    Json& member = parent[std::string(key)];
    if (!member.is_object())
        member = Json::object();
    return member;
}

bool is_valid_chat_id(std::string_view chat_id) { return !chat_id.empty() && chat_id.size() <= kChatIdMaxBytes; }

bool is_known_engine(std::string_view engine) { return engines::known_engine_name(engine).has_value(); }

Json automatic_entry(Choice const& choice)
{
    Json entry = model_choice_json(choice);
    entry["auto"] = true;
    return entry;
}

}  // namespace

Result<std::optional<Choice>> parse_choice_request(Json const& body)
{
    Json const& model = json_member(body, "model");
    if (model.is_null())
        return std::optional<Choice>();
    if (!model.is_string() || !model_defaults::is_valid_model_id(model.get_ref<std::string const&>()))
        return std::unexpected(invalid_input("Modelo no válido."));
    Choice choice{model.get<std::string>(), std::nullopt};
    Json const& effort = json_member(body, "effort");
    if (!effort.is_null()) {
        if (!effort.is_string() || !is_valid_effort(effort.get_ref<std::string const&>()))
            return std::unexpected(invalid_input("Nivel de razonamiento no válido."));
        choice.effort = effort.get<std::string>();
    }
    return std::optional<Choice>(std::move(choice));
}

Json model_choice_json(std::optional<Choice> const& choice)
{
    if (!choice)
        return nullptr;
    Json out = Json::object();
    out["model"] = choice->model;
    out["effort"] = choice->effort ? Json(*choice->effort) : Json(nullptr);
    return out;
}

std::optional<Choice> read_role_default(fs::path const& root, std::string_view engine, model_defaults::Role role)
{
    Json const settings = read_model_settings(root);
    return parse_model_choice(member_at(settings, {"defaults", engine, model_defaults::role_name(role)}));
}

Result<Json> set_role_default(fs::path const& root, std::string_view engine, std::string_view role, Json const& body)
{
    if (!is_known_engine(engine))
        return std::unexpected(invalid_input("Motor desconocido."));
    if (!model_defaults::role_from_name(role))
        return std::unexpected(invalid_input("Rol desconocido."));
    ZOLK_TRY_ASSIGN(auto choice, parse_choice_request(body));
    ZOLK_TRY(update_model_settings(root, [&](Json& settings) {
        Json& roles = object_member(object_member(settings, "defaults"), engine);
        if (choice)
            roles[std::string(role)] = model_choice_json(choice);
        else
            roles.erase(std::string(role));
        return true;
    }));
    Json answer = Json::object();
    answer["engine"] = engine;
    answer["role"] = role;
    answer["choice"] = model_choice_json(choice);
    return answer;
}

std::optional<Choice> read_chat_model_choice(fs::path const& root, std::string_view chat_id, std::string_view engine)
{
    Json const settings = read_model_settings(root);
    return parse_model_choice(member_at(settings, {"chats", chat_id, engine}));
}

Result<Json> set_chat_model_choice(fs::path const& root, std::string_view engine, std::string_view chat_id,
                                   Json const& body)
{
    if (!is_valid_chat_id(chat_id))
        return std::unexpected(invalid_input("Chat no válido."));
    if (!is_known_engine(engine))
        return std::unexpected(invalid_input("Motor desconocido."));
    ZOLK_TRY_ASSIGN(auto choice, parse_choice_request(body));
    ZOLK_TRY(update_model_settings(root, [&](Json& settings) {
        Json& chats = object_member(settings, "chats");
        Json& engines = object_member(chats, chat_id);
        // The person's choice carries no `auto`: it replaces an automatic one whole.
        if (choice)
            engines[std::string(engine)] = model_choice_json(choice);
        else
            engines.erase(std::string(engine));
        if (engines.empty())
            chats.erase(std::string(chat_id));
        return true;
    }));
    Json answer = Json::object();
    answer["chat_id"] = chat_id;
    answer["engine"] = engine;
    answer["choice"] = model_choice_json(choice);
    answer["applies_on_next_message"] = true;
    return answer;
}

bool is_automatic_chat_choice(fs::path const& root, std::string_view engine, std::string_view chat_id)
{
    Json const settings = read_model_settings(root);
    Json const& flag = member_at(settings, {"chats", chat_id, engine, "auto"});
    return flag.is_boolean() && flag.get<bool>();
}

Result<bool> record_automatic_chat_choice(fs::path const& root, std::string_view engine, std::string_view chat_id,
                                          Choice const& choice)
{
    if (!is_valid_chat_id(chat_id) || !is_known_engine(engine))
        return std::unexpected(invalid_input("Chat no válido."));
    Json const entry = automatic_entry(choice);
    return update_model_settings(root, [&](Json& settings) {
        if (json_strict_equal(member_at(settings, {"chats", chat_id, engine}), entry))
            return false;
        object_member(object_member(settings, "chats"), chat_id)[std::string(engine)] = entry;
        return true;
    });
}

}  // namespace zolk::chat_models
