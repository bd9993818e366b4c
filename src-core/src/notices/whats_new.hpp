// The what's-new notes: whether the interface shows the notes of the installed version, and what they say.
#pragma once

#include <filesystem>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::notices {

// The record for the interface: `show` and `version` (the installed version), and, when `show` is true, `title`,
// `items`, `translations`, `assistant_name` and `orb_color`. `core_dir` is the core state folder. Cannot fail.
[[nodiscard]] Json whats_new_record(std::filesystem::path const& core_dir, std::string_view installed_version,
                                    bool completed, std::string_view assistant_name, std::string_view orb_color);

}  // namespace zolk::notices
