// The three kinds of message an engine writes, told apart by their `method` and `id` members.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/json.hpp"

namespace zolk::rpc_frame {

enum class RpcMessageKind : std::uint8_t {
    Answer,         // no text `method`: the answer to a request of the program (any non-object lands here too)
    ServerRequest,  // a text `method` and an `id` member: the engine asks; the reply carries that id unchanged
    Notification,   // a text `method` and no `id`
};

[[nodiscard]] RpcMessageKind classify_rpc_message(Json const& message);

// The request an answer belongs to: its `id` when that is a non-negative integer. Nothing for an id written
// as text, a negative or fractional number, or a missing id; such answers reach no request.
[[nodiscard]] std::optional<std::uint64_t> answer_request_id(Json const& answer);

}  // namespace zolk::rpc_frame
