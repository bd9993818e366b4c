// The fixed texts of a chat's developer instructions, as shipped with the program: the two identities, the role
// rules of an encargo and of a chat the person opened (the principal chat's rule is the asynchronous delegation
// rule), and the three pieces of the capabilities paragraph around its two computed lists.
#pragma once

#include <string_view>

namespace zolk::chat_instructions {

// Who the principal chat is and how it works, in Spanish Markdown; ends with a line break.
[[nodiscard]] std::string_view principal_identity();
// Who every other chat is and how it works, in Spanish without headings; ends with a line break.
[[nodiscard]] std::string_view encargo_identity();
// The rule of a chat the person opened inside a section; no trailing line break.
[[nodiscard]] std::string_view person_opened_rule();
// The rule of any other chat that is not the principal chat; no trailing line break.
[[nodiscard]] std::string_view encargo_rule();

// The capabilities paragraph: the head, then the MCP server labels, the middle, the active skill names and the
// tail. None ends with a line break.
[[nodiscard]] std::string_view capabilities_head();
[[nodiscard]] std::string_view capabilities_middle();
[[nodiscard]] std::string_view capabilities_tail();

}  // namespace zolk::chat_instructions
