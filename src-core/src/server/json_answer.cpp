#include "server/json_answer.hpp"

#include <boost/beast/http/field.hpp>

namespace zolk::server {

Answer json_answer(Json const& value)
{
    Answer answer = empty_answer(http::status::ok);
    answer.message.set(http::field::content_type, "application/json");
    answer.message.body() = compact_json(value);
    return answer;
}

}  // namespace zolk::server
