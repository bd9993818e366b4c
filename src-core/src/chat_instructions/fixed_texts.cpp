#include "chat_instructions/fixed_texts.hpp"

#include "resources/chat_instructions.hpp"

namespace zolk::chat_instructions {

std::string_view principal_identity()
{
    return resources::chat_instructions_principal_identity_txt();
}

std::string_view encargo_identity()
{
    return resources::chat_instructions_encargo_identity_txt();
}

std::string_view person_opened_rule()
{
    return resources::chat_instructions_person_opened_rule_txt();
}

std::string_view encargo_rule()
{
    return resources::chat_instructions_encargo_rule_txt();
}

std::string_view capabilities_head()
{
    return resources::chat_instructions_capabilities_head_txt();
}

std::string_view capabilities_middle()
{
    return resources::chat_instructions_capabilities_middle_txt();
}

std::string_view capabilities_tail()
{
    return resources::chat_instructions_capabilities_tail_txt();
}

}  // namespace zolk::chat_instructions
