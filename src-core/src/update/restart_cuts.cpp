#include "update/restart_cuts.hpp"

namespace zolk::update {

// FIXME: the record of turns cut by a restart comes with the restart recovery; until then no chat has an entry.
void clear_chat_restart_cut(std::filesystem::path const& /*core_dir*/, std::string_view /*chat_id*/,
                            std::optional<std::string_view> /*operation_id*/)
{
}

}  // namespace zolk::update
