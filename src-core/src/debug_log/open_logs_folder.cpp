#include "debug_log/open_logs_folder.hpp"

#include "debug_log/debug_log.hpp"
#include "foundation/state_file.hpp"
#include "foundation/utf8.hpp"
#include "platform/platform_errors.hpp"

namespace zolk::debug_log {

namespace {

constexpr std::string_view kLogsFolderNotOpened = "No se pudo abrir la carpeta de registros.";

}  // namespace

Result<Json> open_logs_folder(std::filesystem::path const& base, std::string_view opener)
{
    auto const logs = logs_folder(base);
    ZOLK_TRY(create_private_dirs(logs));
    if (!platform::open_folder_detached(logs, opener))
        return std::unexpected(platform::open_failed(kLogsFolderNotOpened));
    return Json{{"opened", true}, {"path", to_valid_utf8(logs.native())}};
}

}  // namespace zolk::debug_log
