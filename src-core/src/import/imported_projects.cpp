#include "import/imported_projects.hpp"

namespace zolk::import {

// FIXME: imported projects come with the import of public archives; until then the archive holds none, so there is
// nothing to copy.
Result<void> sync_imported_projects(ImportRuntime& /*runtime*/, app_store::AppStore& /*store*/,
                                    update::UpdateGate& /*gate*/)
{
    return {};
}

}  // namespace zolk::import
