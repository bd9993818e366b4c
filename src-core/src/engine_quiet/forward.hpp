// Declarations of the engine-quiet types, for headers that only pass them along.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace zolk::engine_quiet {

struct QuietTurn;
struct QuietNotification;

// The watched turns, by thread id.
using QuietMap = std::map<std::string, QuietTurn, std::less<>>;

}  // namespace zolk::engine_quiet
