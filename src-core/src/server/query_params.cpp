#include "server/query_params.hpp"

#include <algorithm>

#include "foundation/utf8.hpp"
#include "server/percent_decode.hpp"

namespace zolk::server {

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view target)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    auto const question = target.find('?');
    if (question == std::string_view::npos)
        return pairs;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        auto const amp = query.find('&');
        std::string_view const pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty())
            continue;
        auto const equals = pair.find('=');
        std::string name = to_valid_utf8(percent_decode(pair.substr(0, equals), PlusMeans::Space));
        std::string value = equals == std::string_view::npos
                                ? std::string()
                                : to_valid_utf8(percent_decode(pair.substr(equals + 1), PlusMeans::Space));
        pairs.emplace_back(std::move(name), std::move(value));
    }
    return pairs;
}

QueryValues read_query(std::string_view target)
{
    QueryValues values;
    for (auto& [name, value] : query_pairs(target))
        values.insert_or_assign(std::move(name), std::move(value));
    return values;
}

Result<QueryValues> parse_allowed_query(std::string_view target, std::initializer_list<std::string_view> allowed)
{
    QueryValues values;
    for (auto& [name, value] : query_pairs(target)) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end() || values.contains(name))
            return std::unexpected(invalid_input(kGenericErrorMessage, 409));
        values.emplace(std::move(name), std::move(value));
    }
    return values;
}

}  // namespace zolk::server
