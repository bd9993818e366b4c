#include "update/restart_notices.hpp"

namespace zolk::update {

// FIXME: the record of turns cut by a restart comes with the restart recovery; until then no cut is recorded, so
// there is no notice to insert.
void insert_restart_notices(std::filesystem::path const& /*core_dir*/, Json& /*chat*/) {}

}  // namespace zolk::update
