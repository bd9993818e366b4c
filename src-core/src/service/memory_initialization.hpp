// After a write that may have created the person's profile, a chat or a section, the profile's memory documents
// are made ready, and the outcome travels with the write's answer instead of failing it: the write is done either
// way.
#pragma once

#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "service/forward.hpp"

namespace zolk::service {

// `written` unchanged when it is an error or not a JSON object. Otherwise the object with `memory_initialization`
// added: {available: true, issues: []} when the profile's memory documents load, {available: false} when the
// service holds no memory store, and {available: false, error_code, message} when loading them fails.
[[nodiscard]] Result<Json> attach_memory_initialization(Service& service, Result<Json> written);

}  // namespace zolk::service
