// The principal chat's rule for handing work to encargos. Its developer instructions carry it, and every subagent
// callback turn repeats it at the head of its context, so both read it from this one place.
#pragma once

#include <string_view>

namespace zolk::chat_instructions {

// The fixed English paragraph, without a trailing line break.
[[nodiscard]] std::string_view asynchronous_delegation_rule();

}  // namespace zolk::chat_instructions
