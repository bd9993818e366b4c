#include "harness/connection/engine_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include <toml++/toml.h>

#include "foundation/state_file.hpp"
#include "foundation/utf8.hpp"
#include "harness/harness_errors.hpp"
#include "path_guard/path_in_root.hpp"
#include "platform/unique_fd.hpp"

namespace zolk::harness {

namespace fs = std::filesystem;

namespace {

// The fixed settings. The text fixes their content; the file receives the parsed table as the writer lays it
// out. The code-mode namespaces are the tool namespaces of the program's own MCP servers.
constexpr std::string_view kFixedConfig = R"(approval_policy = "never"
sandbox_mode = "danger-full-access"
web_search = "live"
cli_auth_credentials_store = "file"
check_for_update_on_startup = false
project_root_markers = []

[agents]
enabled = false

[features]
apps = false
plugins = false
multi_agent = false
multi_agent_v2 = false

[features.code_mode]
direct_only_tool_namespaces = ["mcp__zolk_integrations", "mcp__cua_repl"]

[analytics]
enabled = false

[mcp_servers]
)";

// The previous file whole, nothing when there is none. Opened without following a link and without blocking on
// a FIFO planted at the name; anything but a regular file of UTF-8 text cannot be read as the configuration.
Result<std::optional<std::string>> read_previous_config(fs::path const& file)
{
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT)
            return std::optional<std::string>{};
        return std::unexpected(io_error());
    }
    struct stat status{};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::unexpected(io_error());
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        auto const got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(io_error());
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (!is_valid_utf8(text))
        return std::unexpected(io_error());
    return std::optional<std::string>(std::move(text));
}

}  // namespace

Result<std::string> build_engine_config(std::optional<std::string_view> previous)
{
    toml::table config;
    try {
        config = toml::parse(kFixedConfig);
    } catch (toml::parse_error const&) {
        return std::unexpected(execution_config_invalid());
    }
    if (previous) {
        toml::table old;
        try {
            old = toml::parse(*previous);
        } catch (toml::parse_error const&) {
            return std::unexpected(app_config_invalid());
        }
        if (toml::node* apps = old.get("apps"))
            config.insert_or_assign("apps", std::move(*apps));
    }
    try {
        std::ostringstream text;
        text << config << '\n';
        return std::move(text).str();
    } catch (std::exception const&) {
        return std::unexpected(execution_config_invalid());
    }
}

Result<void> write_engine_config(fs::path const& root, fs::path const& core_dir)
{
    fs::path const config = core_dir / "codex" / "config.toml";
    fs::path const credentials = core_dir / "codex" / "auth.json";
    fs::path const temporary = core_dir / "codex" / "config.tmp";

    ZOLK_TRY(path_guard::check_path_in_root(root, config));
    ZOLK_TRY_ASSIGN(auto const previous, read_previous_config(config));
    ZOLK_TRY_ASSIGN(std::string const text,
                    build_engine_config(previous ? std::optional<std::string_view>(*previous) : std::nullopt));
    for (auto const& path : {config, credentials, temporary})
        ZOLK_TRY(path_guard::check_path_in_root(root, path));

    // A temporary file left by a failed start is replaced rather than reused, so the new file is created
    // with 0600 whatever mode the old one had.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(io_error());
    return write_file_atomically(config, text, TempName::StemTmp);
}

}  // namespace zolk::harness
