// The record of the turns a restart of the program cut, per chat, in `restart-cuts.json` of the core state folder.
#pragma once

#include <optional>
#include <string_view>

#include "service/forward.hpp"

namespace zolk::update {

// Unless `operation_id` is recorded there as a restart resumption, removes the chat's entries from the record.
// Reports nothing.
void clear_chat_restart_cut(service::Service& service, std::string_view chat_id,
                            std::optional<std::string_view> operation_id);

}  // namespace zolk::update
