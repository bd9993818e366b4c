// The interface language in force for the process: one of the six codes, "es" until the person's choice is read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zolk {

// One of "es", "en", "pt-BR", "fr", "de", "ja": an exact code without regard to ASCII case, else the first code
// whose part before "-" matches the text's ("en-US" gives "en", "pt_pt" gives "pt-BR"); none otherwise.
[[nodiscard]] std::optional<std::string> normalize_language(std::string_view text);

// Reads `interface-language.json` in the core state folder below `root` and makes its `language` the process's
// language when it normalises, else "es". Never fails; the file is never written here.
void load_interface_language(std::filesystem::path const& root);

// The process's current language code.
[[nodiscard]] std::string interface_language();

}  // namespace zolk
