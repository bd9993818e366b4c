#include "outside_links/outside_link.hpp"

#include <algorithm>

#include "foundation/utf8.hpp"
#include "outside_links/browser_url_check.hpp"

namespace zolk::desktop {

std::optional<std::string> link_from_arguments(ArgumentList const& arguments)
{
    if (arguments.empty())
        return std::nullopt;
    if (has_switch(arguments, "--open-url")) {
        auto const candidate = switch_value(arguments, "--open-url");
        if (!candidate)
            return std::nullopt;
        return normalise_outside_link(*candidate);
    }
    auto const found = std::find_if(arguments.begin() + 1, arguments.end(), [](std::string const& argument) {
        return argument.starts_with("http://") || argument.starts_with("https://");
    });
    if (found == arguments.end())
        return std::nullopt;
    return normalise_outside_link(*found);
}

std::optional<std::string> normalise_outside_link(std::string_view text)
{
    std::string_view const trimmed = trim_unicode_white_space(text);
    if (trimmed.size() > kMaxOutsideLinkBytes)
        return std::nullopt;
    auto checked = check_browser_url(trimmed);
    if (!checked)
        return std::nullopt;
    // The check also admits `about:blank`, which is no web link to hand to a tab from outside.
    if (!checked->starts_with("http://") && !checked->starts_with("https://"))
        return std::nullopt;
    return std::move(*checked);
}

}  // namespace zolk::desktop
