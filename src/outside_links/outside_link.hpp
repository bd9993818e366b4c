// Web links that reach the program from outside: from its own command line (the browser registration starts it
// with `--open-url` and the link) or handed over by a second start. Either way only an absolute http or https
// address in its normal form goes on to the built-in browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "entry/command_line.hpp"

namespace zolk::desktop {

inline constexpr std::size_t kMaxOutsideLinkBytes = 8000;

// The link after `--open-url` (the first occurrence, searched from the program path on; when it is the last
// argument there is no link, whatever else stands before it); without that switch, the first argument after the
// program path that begins with `http://` or `https://` exactly as written. Either candidate must normalise.
[[nodiscard]] std::optional<std::string> link_from_arguments(ArgumentList const& arguments);

// Trimmed, at most 8000 bytes, accepted by the browser's address check and over http or https: the address in
// its normal form. Anything else (`about:blank`, other schemes, refused hosts and ports) gives none.
[[nodiscard]] std::optional<std::string> normalise_outside_link(std::string_view text);

}  // namespace zolk::desktop
