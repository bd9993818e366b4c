// Outside links waiting for the integrated browser to open them.
#pragma once

namespace zolk::browser {

struct BrowserState;

// True when at least one outside link waits in the queue.
[[nodiscard]] bool has_pending_external_links(BrowserState& browser);

}  // namespace zolk::browser
