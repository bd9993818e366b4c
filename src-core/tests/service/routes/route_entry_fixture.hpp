// A service opened over a temporary data root, asked through its face to the local server (the reads and the POST
// actions of service/routes/api_entry.hpp) as the server would ask it, without a server.
#pragma once

#include <string>
#include <string_view>

#include "service/routes/api_entry.hpp"
#include "service/service_fixture.hpp"

namespace zolk::service::testing {

class RouteEntryFixture : public OpenServiceFixture {
public:
    // The read of a target "path?query". The query is cut into its pairs as the server hands them over (a later pair
    // replaces an earlier one; a pair without "=" has the empty value); the tests write no escapes in it.
    Result<Json> read(std::string_view target, ServerContext const& server = {})
    {
        auto const question = target.find('?');
        std::string_view const path = target.substr(0, question);
        ReadQuery query;
        if (question != std::string_view::npos) {
            std::string_view rest = target.substr(question + 1);
            while (!rest.empty()) {
                auto const amp = rest.find('&');
                std::string_view const pair = rest.substr(0, amp);
                rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
                if (pair.empty())
                    continue;
                auto const equals = pair.find('=');
                auto const value = equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
                query.insert_or_assign(std::string(pair.substr(0, equals)), std::string(value));
            }
        }
        return run(answer_read(*service, server, path, query));
    }

    // The answer of a POST of `body` on `path`.
    Result<Json> post(std::string_view path, Json const& body, ServerContext const& server = {})
    {
        return run(answer_action(*service, server, path, body));
    }
};

}  // namespace zolk::service::testing
