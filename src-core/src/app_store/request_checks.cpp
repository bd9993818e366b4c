#include "app_store/request_checks.hpp"

#include <algorithm>
#include <array>

#include "foundation/utf8.hpp"
#include "foundation/uuid.hpp"

namespace zolk::app_store {

namespace {

// Substrings of lower-cased member names whose values never reach stored activity: credentials of any kind
// and the engine's private reasoning.
constexpr std::array<std::string_view, 16> kDroppedKeyParts{
    "token",           "secret",          "password",    "credential",        "authorization",
    "authurl",         "verificationurl", "usercode",    "private_reasoning", "reasoning_content",
    "chain_of_thought", "api_key",        "apikey",      "cookie",            "private_key",
    "passwd",
};

constexpr std::array<std::string_view, 2> kPrivateKindParts{"private", "chain_of_thought"};

template <std::size_t N>
bool contains_any(std::string_view text, std::array<std::string_view, N> const& parts)
{
    return std::any_of(parts.begin(), parts.end(),
                       [text](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

}  // namespace

Result<void> check_request_fields(Json const& request, std::span<std::string_view const> allowed)
{
    if (!request.is_object())
        return std::unexpected(invalid_input("La solicitud debe ser un objeto."));
    for (auto const& [name, value] : request.items()) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return std::unexpected(invalid_input("Hay campos fuera del contrato."));
    }
    return {};
}

Result<std::string> text_field(Json const& request, std::string_view name, std::string_view fallback)
{
    if (!request.is_object())
        return std::string(fallback);
    auto const it = request.find(name);
    if (it == request.end())
        return std::string(fallback);
    if (!it->is_string())
        return std::unexpected(invalid_input("El texto de la solicitud no es válido."));
    return it->get<std::string>();
}

Result<void> check_operation_id(std::string_view operation_id)
{
    if (!is_uuid_text(operation_id))
        return std::unexpected(invalid_input("La identidad de la acción no es válida."));
    return {};
}

Json sanitize_json(Json const& value)
{
    if (value.is_array()) {
        Json out = Json::array();
        std::size_t const kept = std::min(value.size(), kSanitizedArrayMaxItems);
        for (std::size_t i = 0; i < kept; ++i)
            out.push_back(sanitize_json(value[i]));
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (auto const& [name, member] : value.items()) {
            if (is_kept_json_key(name))
                out[name] = sanitize_json(member);
        }
        return out;
    }
    return value;
}

bool is_kept_json_key(std::string_view name) { return !contains_any(unicode_lower(name), kDroppedKeyParts); }

bool is_private_activity_kind(std::string_view kind) { return contains_any(unicode_lower(kind), kPrivateKindParts); }

}  // namespace zolk::app_store
