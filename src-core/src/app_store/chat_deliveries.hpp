// The deliveries one chat's turn made to other chats, as the stop of a turn follows them down the chain.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::app_store {

// The most operation ids `list_descendant_deliveries` answers.
inline constexpr std::size_t kMaxDescendantDeliveries = 16;

// The operations delivered below `operation_id` at any depth, following each delivery's parent operation; a
// repeated id is listed once, so a cycle ends. At most kMaxDescendantDeliveries, in the order SQLite gives them.
// Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::vector<std::string>> list_descendant_deliveries(AppStore& store,
                                                                          std::string_view operation_id);

}  // namespace zolk::app_store
