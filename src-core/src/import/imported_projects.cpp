#include "import/imported_projects.hpp"

namespace zolk::import {

// FIXME: imported projects come with the import of public archives; until then the archive holds none, so there is
// nothing to copy.
Result<void> sync_imported_projects(service::Service& /*service*/) { return {}; }

}  // namespace zolk::import
