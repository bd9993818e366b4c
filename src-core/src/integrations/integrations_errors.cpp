#include "integrations/integrations_errors.hpp"

namespace zolk::integrations {

CoreError integration_unavailable()
{
    return core_error("integration_unavailable",
                      "Los complementos no están disponibles en este momento. Puedes volver a intentarlo.", 503);
}

}  // namespace zolk::integrations
