#include "browser/external_links.hpp"

#include "browser/browser_state.hpp"

namespace zolk::browser {

// FIXME: the queue of outside links comes with the integrated browser's link handling; until then none waits.
bool has_pending_external_links(BrowserState& /*browser*/) { return false; }

}  // namespace zolk::browser
