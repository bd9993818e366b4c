// The what's-new record as the interface's first screen and the phone greet the person with it: the notes of the
// installed version under the assistant's own name and colour.
#pragma once

#include "foundation/json.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// The what's-new record built from the installed version and the personalization's `completed`, `name` (default
// "Zolk") and `orb_color` (default "#8BBDFF"); a personalization that cannot be read counts as empty. Cannot fail.
[[nodiscard]] Json read_assistant_identity(Service& service);

}  // namespace zolk::service
