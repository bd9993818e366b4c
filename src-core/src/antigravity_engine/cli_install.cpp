#include "antigravity_engine/cli_install.hpp"

namespace zolk::antigravity_engine {

Result<Json> install_antigravity_cli(std::filesystem::path const&)
{
    return std::unexpected(not_available());
}

}  // namespace zolk::antigravity_engine
