#include "usage/thread_lines.hpp"

#include "foundation/stable_hash.hpp"
#include "foundation/utf8.hpp"

namespace zolk::usage {

void long_line_hashes(std::string_view text, std::set<std::uint64_t>& out)
{
    while (!text.empty()) {
        auto const end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        auto const trimmed = trim_unicode_white_space(line);
        if (trimmed.size() >= kMinHashedLineBytes)
            out.insert(stable_text_hash(trimmed));
    }
}

}  // namespace zolk::usage
