// The record of the turns a restart of the program cut, per chat, in `restart-cuts.json` of the core state folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zolk::update {

// Unless `operation_id` is recorded there as a restart resumption, removes the chat's entries from the record in
// `core_dir`. Reports nothing.
void clear_chat_restart_cut(std::filesystem::path const& core_dir, std::string_view chat_id,
                            std::optional<std::string_view> operation_id);

}  // namespace zolk::update
