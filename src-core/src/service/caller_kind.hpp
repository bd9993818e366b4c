// Who makes a request of the service: the person (the interface, the paired phone) or an agent (the chat tools).
// Routes that only the person may use refuse an agent; everything else treats both alike.
#pragma once

#include <cstdint>

namespace zolk::service {

enum class CallerKind : std::uint8_t { person, agent };

}  // namespace zolk::service
