// Who makes a request of the program: the person (the interface, the paired phone) or an agent (the chat tools).
// Routes that only the person may use refuse an agent; features that treat the two differently (a goal noting a
// new message) take it too.
#pragma once

#include <cstdint>

namespace zolk {

enum class CallerKind : std::uint8_t { person, agent };

}  // namespace zolk
