#include "notices/whats_new.hpp"

#include <string>

namespace zolk::notices {

// FIXME: release notes and the record of the version last seen come with the what's-new notices; until then no
// version has notes, so none is shown.
Json whats_new_record(std::filesystem::path const& /*core_dir*/, std::string_view installed_version,
                      bool /*completed*/, std::string_view /*assistant_name*/, std::string_view /*orb_color*/)
{
    return Json{{"show", false}, {"version", std::string(installed_version)}};
}

}  // namespace zolk::notices
