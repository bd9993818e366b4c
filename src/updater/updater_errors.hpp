// The refusal of the updater's installer while this build carries none.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::desktop {

// recovery_unavailable (kUpdateUnavailableCode), 409, the generic sentence.
[[nodiscard]] CoreError recovery_unavailable();

}  // namespace zolk::desktop
