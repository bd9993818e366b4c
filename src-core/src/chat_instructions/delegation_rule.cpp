#include "chat_instructions/delegation_rule.hpp"

#include <cstddef>

// The resource file chat_instructions/resources/delegation_rule.txt, compiled in by cmake/embed_resources.cmake.
namespace zolk::resources {
extern unsigned char const chat_instructions_delegation_rule_txt[];
extern std::size_t const chat_instructions_delegation_rule_txt_size;
}  // namespace zolk::resources

namespace zolk::chat_instructions {

std::string_view asynchronous_delegation_rule()
{
    return {reinterpret_cast<char const*>(resources::chat_instructions_delegation_rule_txt),
            resources::chat_instructions_delegation_rule_txt_size};
}

}  // namespace zolk::chat_instructions
