#include "server/answer.hpp"

#include <boost/beast/http/field.hpp>

namespace zolk::server {

Answer empty_answer(http::status status)
{
    Answer answer;
    answer.message.result(status);
    return answer;
}

Answer plain_text_answer(http::status status, std::string_view text)
{
    Answer answer = empty_answer(status);
    answer.message.set(http::field::content_type, "text/plain; charset=utf-8");
    answer.message.body().assign(text);
    return answer;
}

}  // namespace zolk::server
