#include "entry/command_line.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace zolk::desktop {

ArgumentList process_arguments()
{
    // /proc/self/cmdline holds the arguments as NUL-terminated texts, one after the other.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    if (!file)
        return {};
    std::string const all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ArgumentList arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

bool has_switch(ArgumentList const& arguments, std::string_view name)
{
    return std::ranges::find(arguments, name) != arguments.end();
}

std::optional<std::string> switch_value(ArgumentList const& arguments, std::string_view name)
{
    auto const found = std::ranges::find(arguments, name);
    if (found == arguments.end() || std::next(found) == arguments.end())
        return std::nullopt;
    return *std::next(found);
}

bool first_argument_is(ArgumentList const& arguments, std::string_view name)
{
    return arguments.size() > 1 && arguments[1] == name;
}

}  // namespace zolk::desktop
