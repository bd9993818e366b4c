#pragma once

#include <functional>

#include "foundation/json.hpp"

namespace zolk::journal_store {

class JournalStore;
struct JournalWrittenState;
struct OpenedJournalStore;

// Whether a JSON value is a journal the harness can be built from. Supplied by the harness; the store
// applies it to every journal it loads or imports and never reads the records itself.
using JournalCheck = std::function<bool(Json const&)>;

}  // namespace zolk::journal_store
