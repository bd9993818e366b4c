#include "chat_instructions/fixed_texts.hpp"

#include <cstddef>

// The resource files under chat_instructions/resources/, compiled in by cmake/embed_resources.cmake.
namespace zolk::resources {
extern unsigned char const chat_instructions_principal_identity_txt[];
extern std::size_t const chat_instructions_principal_identity_txt_size;
extern unsigned char const chat_instructions_encargo_identity_txt[];
extern std::size_t const chat_instructions_encargo_identity_txt_size;
extern unsigned char const chat_instructions_person_opened_rule_txt[];
extern std::size_t const chat_instructions_person_opened_rule_txt_size;
extern unsigned char const chat_instructions_encargo_rule_txt[];
extern std::size_t const chat_instructions_encargo_rule_txt_size;
extern unsigned char const chat_instructions_capabilities_head_txt[];
extern std::size_t const chat_instructions_capabilities_head_txt_size;
extern unsigned char const chat_instructions_capabilities_middle_txt[];
extern std::size_t const chat_instructions_capabilities_middle_txt_size;
extern unsigned char const chat_instructions_capabilities_tail_txt[];
extern std::size_t const chat_instructions_capabilities_tail_txt_size;
}  // namespace zolk::resources

namespace zolk::chat_instructions {

namespace {

std::string_view text_of(unsigned char const* bytes, std::size_t size)
{
    return {reinterpret_cast<char const*>(bytes), size};
}

}  // namespace

std::string_view principal_identity()
{
    return text_of(resources::chat_instructions_principal_identity_txt,
                   resources::chat_instructions_principal_identity_txt_size);
}

std::string_view encargo_identity()
{
    return text_of(resources::chat_instructions_encargo_identity_txt,
                   resources::chat_instructions_encargo_identity_txt_size);
}

std::string_view person_opened_rule()
{
    return text_of(resources::chat_instructions_person_opened_rule_txt,
                   resources::chat_instructions_person_opened_rule_txt_size);
}

std::string_view encargo_rule()
{
    return text_of(resources::chat_instructions_encargo_rule_txt, resources::chat_instructions_encargo_rule_txt_size);
}

std::string_view capabilities_head()
{
    return text_of(resources::chat_instructions_capabilities_head_txt,
                   resources::chat_instructions_capabilities_head_txt_size);
}

std::string_view capabilities_middle()
{
    return text_of(resources::chat_instructions_capabilities_middle_txt,
                   resources::chat_instructions_capabilities_middle_txt_size);
}

std::string_view capabilities_tail()
{
    return text_of(resources::chat_instructions_capabilities_tail_txt,
                   resources::chat_instructions_capabilities_tail_txt_size);
}

}  // namespace zolk::chat_instructions
