// Who makes a request of the service, as the routes name it (the shared enum of foundation/caller_kind.hpp).
#pragma once

#include "foundation/caller_kind.hpp"

namespace zolk::service {

using CallerKind = zolk::CallerKind;

}  // namespace zolk::service
