#include "update/update_errors.hpp"

namespace zolk::update {

CoreError update_applying()
{
    return core_error("update_applying", "Zolk está aplicando una actualización. Tu borrador se conserva.", 409);
}

CoreError update_applying_generic() { return refusal("update_applying"); }

}  // namespace zolk::update
