// The refusals of the integrations' stores.
#pragma once

#include "foundation/core_error.hpp"

namespace zolk::integrations {

// integration_unavailable, 503, "Los complementos no están disponibles en este momento. Puedes volver a
// intentarlo.": an integration store that cannot be opened.
[[nodiscard]] CoreError integration_unavailable();

}  // namespace zolk::integrations
