#include "claude_engine/numbered_placeholders.hpp"

namespace zolk::claude_engine {

std::vector<std::string> numbered_placeholders(std::size_t first, std::size_t end)
{
    std::vector<std::string> marks;
    for (std::size_t i = first; i < end; ++i) {
        std::string mark = "?";
        mark += std::to_string(i + 2);
        marks.push_back(std::move(mark));
    }
    return marks;
}

}  // namespace zolk::claude_engine
