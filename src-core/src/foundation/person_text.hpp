#pragma once

#include <string_view>

namespace zolk {

// False for an empty or blank text and for texts the program writes itself (deliveries between chats,
// routine and task notices, the first-start message); true for everything else.
[[nodiscard]] bool is_person_written_text(std::string_view text);

}  // namespace zolk
