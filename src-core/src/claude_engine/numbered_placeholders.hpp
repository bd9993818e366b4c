#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zolk::claude_engine {

// SQL parameter marks for a list of values that follow one leading parameter: "?2", "?3", … for each index from
// `first` up to, not including, `end`.
[[nodiscard]] std::vector<std::string> numbered_placeholders(std::size_t first, std::size_t end);

}  // namespace zolk::claude_engine
