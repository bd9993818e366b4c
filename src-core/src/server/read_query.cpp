#include "server/read_query.hpp"

#include "foundation/utf8.hpp"
#include "server/percent_decode.hpp"

namespace zolk::server {

QueryValues read_query(std::string_view target)
{
    QueryValues values;
    auto const question = target.find('?');
    if (question == std::string_view::npos)
        return values;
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
        values.insert_or_assign(std::move(name), std::move(value));
    }
    return values;
}

}  // namespace zolk::server
