#include "debug_log/open_logs_folder.hpp"

#include "debug_log/debug_log.hpp"
#include "foundation/state_file.hpp"
#include "foundation/utf8.hpp"

namespace zolk::debug_log {

namespace {

CoreError open_failed() { return core_error("open_failed", "No se pudo abrir la carpeta de registros.", 500); }

}  // namespace

Result<Json> open_logs_folder(std::filesystem::path const& base, std::string_view opener)
{
    auto const logs = logs_folder(base);
    ZOLK_TRY(create_private_dirs(logs));
    if (!platform::open_folder_detached(logs, opener))
        return std::unexpected(open_failed());
    return Json{{"opened", true}, {"path", to_valid_utf8(logs.native())}};
}

}  // namespace zolk::debug_log
