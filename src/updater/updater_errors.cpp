#include "updater/updater_errors.hpp"

#include "updater/update_operations.hpp"

namespace zolk::desktop {

CoreError recovery_unavailable() { return refusal(kUpdateUnavailableCode); }

}  // namespace zolk::desktop
