#include "server/error_answer.hpp"

#include <boost/beast/http/field.hpp>

#include "foundation/json.hpp"

namespace zolk::server {

Answer api_error_response(CoreError error)
{
    unsigned const status = (error.status >= 100 && error.status <= 999) ? error.status : 500;
    OrderedJson body = OrderedJson::object();
    body["code"] = error.code;
    body["error"] = std::move(error.message);

    Answer answer;
    answer.message.result(status);
    answer.message.set(http::field::content_type, "application/json");
    answer.message.body() = compact_json(body);
    answer.error_code = ErrorCode{std::move(error.code)};
    return answer;
}

}  // namespace zolk::server
