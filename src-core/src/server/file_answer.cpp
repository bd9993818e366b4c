#include "server/file_answer.hpp"

#include <algorithm>

#include <boost/beast/http/field.hpp>

#include "server/server_errors.hpp"

namespace zolk::server {

namespace {

bool is_header_control(char c)
{
    auto const byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
}

std::string content_disposition(Disposition disposition, std::string_view name)
{
    std::string value = disposition == Disposition::Attachment ? "attachment" : "inline";
    value += "; filename=\"";
    for (char c : name) {
        if (c == '"' || c == '\\')
            value += '\\';
        value += c;
    }
    value += '"';
    return value;
}

}  // namespace

Result<Answer> file_answer(FileAnswerInput input)
{
    std::string disposition = content_disposition(input.disposition, input.name);
    if (std::any_of(disposition.begin(), disposition.end(), is_header_control))
        return std::unexpected(image_invalid());

    Answer answer;
    answer.message.result(http::status::ok);
    answer.message.body() = std::move(input.bytes);
    answer.message.set(http::field::content_type, input.media_type);
    answer.message.set(http::field::content_disposition, disposition);
    answer.message.set(http::field::cache_control, "private, no-store");
    answer.message.set("x-content-type-options", "nosniff");
    answer.message.set("content-security-policy", "default-src 'none'; sandbox");
    return answer;
}

}  // namespace zolk::server
