#include "foundation/person_text.hpp"

#include <array>

#include "foundation/utf8.hpp"

namespace zolk {

bool is_person_written_text(std::string_view text)
{
    static constexpr std::array<std::string_view, 5> kProgramPrefixes{
        "Mensaje de «", "Aviso de la rutina", "Rutina «", "Aviso de un encargo", "Primer arranque de Zolk",
    };
    auto const rest = trim_start_unicode_white_space(text);
    if (rest.empty())
        return false;
    for (auto prefix : kProgramPrefixes) {
        if (rest.starts_with(prefix))
            return false;
    }
    return true;
}

}  // namespace zolk
