#include "harness/connection/codex_runtime.hpp"

#include <string_view>

#include "resources/harness.hpp"

namespace zolk::harness {

Json const& codex_runtime_manifest()
{
    static Json const manifest = [] {
        std::string_view const text = resources::harness_codex_runtime_manifest_json();
        auto parsed = parse_json(text);
        return parsed ? *parsed : Json::object();
    }();
    return manifest;
}

engines::CodexRuntime builtin_codex_runtime(std::filesystem::path const& runtime_folder)
{
    auto const& manifest = codex_runtime_manifest();
    return engines::CodexRuntime{runtime_folder / json_string_member(manifest, "program").value_or("bin/codex"),
                        json_string_member(manifest, "program_sha256").value_or("")};
}

}  // namespace zolk::harness
