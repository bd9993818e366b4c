// The program's command line as the entry reads it: every argument as text, the program path first. Switches are
// whole arguments compared case-sensitively; a switch with a value takes the argument right after its first
// occurrence, and later occurrences are never looked at.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolk::desktop {

using ArgumentList = std::vector<std::string>;

// The arguments this process was started with, read from the kernel's record of them so the entry needs nothing
// from `main`. Empty when that record cannot be read.
[[nodiscard]] ArgumentList process_arguments();

// True when any argument, the program path included, equals `name`.
[[nodiscard]] bool has_switch(ArgumentList const& arguments, std::string_view name);

// The argument right after the first one equal to `name`, even when it is itself a switch; none when the switch is
// absent or its first occurrence is the last argument.
[[nodiscard]] std::optional<std::string> switch_value(ArgumentList const& arguments, std::string_view name);

// True when the argument right after the program path equals `name` (helper modes count only there).
[[nodiscard]] bool first_argument_is(ArgumentList const& arguments, std::string_view name);

}  // namespace zolk::desktop
