#include "engines/engine_identity.hpp"

#include <algorithm>
#include <array>
#include <fstream>

#include "engines/antigravity_capabilities.hpp"
#include "engines/claude_capabilities.hpp"
#include "foundation/sha256.hpp"
#include "foundation/state_file.hpp"

namespace zolk::engines {

namespace fs = std::filesystem;

std::optional<std::string_view> known_engine_name(std::string_view text)
{
    static constexpr std::array<std::string_view, 3> kEngines{"codex", "antigravity", "claude"};
    for (auto engine : kEngines) {
        if (engine == text)
            return engine;
    }
    return std::nullopt;
}

bool is_adapter_engine(std::string_view engine) { return engine == "claude" || engine == "antigravity"; }

std::string read_engine_choice(fs::path const& data_root)
{
    auto const bytes = read_file_if_present(data_root / ".zolk-runtime" / "core" / "engine.json");
    if (!bytes || !*bytes)
        return "codex";
    auto const parsed = parse_json(**bytes);
    if (!parsed)
        return "codex";
    auto const engine = json_string_member(*parsed, "engine");
    if (!engine || !known_engine_name(*engine))
        return "codex";
    return *engine;
}

Json codex_engine_capabilities()
{
    return Json{
        {"steer", true},
        {"steerAttachments", true},
        {"imagesInMessage", true},
        {"backgroundTasks", false},
        {"backgroundCommands", "zolk"},
        {"compactionNotice", true},
        {"rateLimits", "account"},
        {"skills", "native"},
        {"toolDetails", "native"},
        {"accountSwitch", "zolk"},
        {"limitSignal", true},
        {"goals", "native"},
        {"contextWindow", Json::object()},
        {"account", {{"login", "zolk"}, {"label", nullptr}}},
    };
}

Json declared_engine_capabilities(std::string_view engine)
{
    if (engine == "claude")
        return claude_engine_capabilities();
    if (engine == "antigravity")
        return antigravity_engine_capabilities();
    return codex_engine_capabilities();
}

Result<EngineProgram> resolve_engine_program(std::string_view engine, CodexRuntime const& codex)
{
    if (!is_adapter_engine(engine))
        return EngineProgram{codex.path, codex.sha256, "codex"};
    std::error_code ec;
    auto const self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::unexpected(io_error());
    auto digest = sha256_hex_of_file(self);
    if (!digest)
        return std::unexpected(io_error());
    return EngineProgram{self, std::move(*digest), std::string(engine)};
}

std::uint64_t context_window_of(Json const& capabilities, std::optional<std::string_view> model)
{
    constexpr std::uint64_t kDefaultWindow = 200000;
    auto const it = capabilities.is_object() ? capabilities.find("contextWindow") : capabilities.end();
    if (it == capabilities.end() || !it->is_object())
        return kDefaultWindow;
    auto const usable = [](Json const& value) {
        return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    };
    if (model) {
        auto found = it->find(*model);
        if (found != it->end() && usable(*found))
            return found->get<std::uint64_t>();
    }
    std::optional<std::uint64_t> smallest;
    for (auto const& [name, value] : it->items()) {
        if (usable(value))
            smallest = std::min(smallest.value_or(value.get<std::uint64_t>()), value.get<std::uint64_t>());
    }
    return smallest.value_or(kDefaultWindow);
}

}  // namespace zolk::engines
