#include "browser/browser_state.hpp"

#include "path_guard/create_dirs.hpp"
#include "sqlite/store_file.hpp"

namespace zolk::browser {

Result<std::unique_ptr<BrowserState>> open_browser_state(std::filesystem::path const& root)
{
    ZOLK_TRY_ASSIGN(auto const core, path_guard::create_dirs_in_root(root, ".zolk-runtime/core"));
    ZOLK_TRY_ASSIGN(auto db, sqlite::open_store_file(core.path / "browser-state.sqlite3"));
    return std::unique_ptr<BrowserState>(
        new BrowserState{PoisoningMutex<sqlite::Database>(std::move(db)), {}, {0}});
}

bool browser_idle(BrowserState& browser) { return browser.running_actions.load() == 0; }

}  // namespace zolk::browser
