// Small readers of JSON item lists shared by the engine-busy refusal and the engine account reads.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "foundation/json.hpp"

namespace zolk::server {

// The "name" texts of the items whose "state" is "approval_required", "stopping", "working" or "running", in list
// order; items without a text name are skipped.
[[nodiscard]] std::vector<std::string> busy_item_names(std::span<Json const> items);

// How many items have "callable" true; "enabled" true; "name" "apps" or "codex_apps".
[[nodiscard]] std::size_t count_callable(std::span<Json const> items);
[[nodiscard]] std::size_t count_enabled(std::span<Json const> items);
[[nodiscard]] std::size_t count_apps_servers(std::span<Json const> items);

}  // namespace zolk::server
