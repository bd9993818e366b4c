#include "chat_instructions/delegation_rule.hpp"

#include "resources/chat_instructions.hpp"

namespace zolk::chat_instructions {

std::string_view asynchronous_delegation_rule()
{
    return resources::chat_instructions_delegation_rule_txt();
}

}  // namespace zolk::chat_instructions
