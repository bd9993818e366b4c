#include "rpc_frame/rpc_message.hpp"

namespace zolk::rpc_frame {

RpcMessageKind classify_rpc_message(Json const& message)
{
    if (!message.is_object())
        return RpcMessageKind::Answer;
    auto const method = message.find("method");
    if (method == message.end() || !method->is_string())
        return RpcMessageKind::Answer;
    return message.contains("id") ? RpcMessageKind::ServerRequest : RpcMessageKind::Notification;
}

std::optional<std::uint64_t> answer_request_id(Json const& answer)
{
    if (!answer.is_object())
        return std::nullopt;
    auto const id = answer.find("id");
    if (id == answer.end())
        return std::nullopt;
    if (id->is_number_unsigned())
        return id->get<std::uint64_t>();
    if (id->is_number_integer() && id->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(id->get<std::int64_t>());
    return std::nullopt;
}

}  // namespace zolk::rpc_frame
