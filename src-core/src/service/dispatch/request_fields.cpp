#include "service/dispatch/request_fields.hpp"

#include <algorithm>

namespace zolk::service {

Result<void> require_contract_fields(Json const& body, std::span<std::string_view const> allowed)
{
    if (!body.is_object())
        return std::unexpected(invalid_input("Campos fuera del contrato."));
    for (auto const& [key, value] : body.items()) {
        if (std::ranges::find(allowed, std::string_view(key)) == allowed.end())
            return std::unexpected(invalid_input("Campos fuera del contrato."));
    }
    return {};
}

Result<void> require_contract_fields(Json const& body, std::initializer_list<std::string_view> allowed)
{
    return require_contract_fields(body, std::span<std::string_view const>(allowed.begin(), allowed.size()));
}

Result<std::string_view> require_str_field(Json const& body, std::string_view name)
{
    if (body.is_object()) {
        auto const member = body.find(name);
        if (member != body.end() && member->is_string())
            return std::string_view(member->get_ref<std::string const&>());
    }
    return std::unexpected(invalid_input("Falta un campo válido."));
}

}  // namespace zolk::service
