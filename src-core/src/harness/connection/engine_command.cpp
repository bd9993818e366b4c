#include "harness/connection/engine_command.hpp"

#include "foundation/json.hpp"
#include "foundation/utf8.hpp"

namespace zolk::harness {

namespace fs = std::filesystem;

namespace {

// The system folders the engine may look programs up in after its own folder.
constexpr std::string_view kSystemPath = "/usr/local/bin:/usr/bin:/bin";

}  // namespace

std::vector<std::string> engine_arguments(std::string_view engine)
{
    if (engine == "antigravity")
        return {"--zolk-antigravity-engine"};
    if (engine == "claude")
        return {"--zolk-claude-engine"};
    // Command-line overrides win over any configuration the engine also loads, so these settings hold
    // whatever else it reads.
    return {
        "-c", R"(approval_policy="never")",
        "-c", R"(sandbox_mode="danger-full-access")",
        "-c", "features.apps=false",
        "-c", "features.plugins=false",
        "-c", "project_doc_max_bytes=0",
        "-c", "agents.enabled=false",
        "-c", "features.multi_agent=false",
        "-c", "features.multi_agent_v2=false",
        "app-server", "--listen", "stdio://", "--strict-config",
    };
}

std::string person_environment_json(std::span<std::string const> own_environment)
{
    Json object = Json::object();
    for (std::string const& entry : own_environment) {
        auto const equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        std::string_view const name = std::string_view(entry).substr(0, equals);
        std::string_view const value = std::string_view(entry).substr(equals + 1);
        if (!is_valid_utf8(name) || !is_valid_utf8(value))
            continue;
        object[std::string(name)] = std::string(value);
    }
    return compact_json(object);
}

std::vector<process::EnvironmentVariable> engine_environment(engines::EngineProgram const& program, fs::path const& core_dir,
                                                             std::span<std::string const> own_environment)
{
    auto folder = [&](fs::path const& relative) { return (core_dir / relative).native(); };
    std::vector<process::EnvironmentVariable> variables{
        {"CODEX_HOME", folder("codex")},
        {"CODEX_SQLITE_HOME", folder("sqlite")},
        {"HOME", folder("home")},
        {"XDG_CONFIG_HOME", folder("appdata")},
        {"XDG_DATA_HOME", folder("localappdata")},
        {"XDG_CACHE_HOME", folder("localappdata/cache")},
        {"XDG_STATE_HOME", folder("localappdata/state")},
        {"TMPDIR", folder("temp")},
        {"DO_NOT_TRACK", "1"},
        {"OTEL_SDK_DISABLED", "true"},
    };
    if (program.engine == "claude")
        variables.push_back({"ZOLK_CLAUDE_USER_ENV", person_environment_json(own_environment)});
    else if (program.engine == "antigravity")
        variables.push_back({"ZOLK_ANTIGRAVITY_USER_ENV", person_environment_json(own_environment)});
    variables.push_back({"PATH", program.path.parent_path().native() + ":" + std::string(kSystemPath)});
    return variables;
}

}  // namespace zolk::harness
