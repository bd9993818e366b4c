#include "antigravity_engine/cli_install.hpp"

namespace zolk::antigravity_engine {

Result<Json> install_antigravity_cli(std::filesystem::path const&)
{
    return std::unexpected(core_error("not_available", "Esta acción todavía no está implementada.", 503));
}

}  // namespace zolk::antigravity_engine
