// The import of other assistants' archives: the path "/api/v2/imports" and everything beneath it belong to it. Its
// writes answer only once the welcome is completed, whatever the rest of the path names.
#include "app_store/profile.hpp"
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"
#include "service/service.hpp"
#include "service/service_errors.hpp"

namespace zolk::service {

namespace {

// The body ceiling of every write beneath the import path.
constexpr std::uint64_t kImportBodyCeiling = 2'097'152;

// Errors: import_onboarding_required (409) "Completa la bienvenida antes de importar."; the profile read's.
Result<void> require_completed_onboarding(Service& service)
{
    ZOLK_TRY_ASSIGN(Json const personalization, app_store::read_personalization(service.store()));
    if (personalization.is_object()) {
        auto const completed = personalization.find("completed");
        if (completed != personalization.end() && completed->is_boolean() && completed->get<bool>())
            return {};
    }
    return std::unexpected(
        import_onboarding_required());
}

// A scan of a folder the caller names is the person's; a scan of the default folder is anyone's.
bool scan_names_a_folder(Json const& body)
{
    auto const found = body.find("source_path");  // the contract has made sure the body is an object
    return found != body.end() && found->is_string();
}

}  // namespace

AreaRoutes import_area()
{
    using namespace rows;
    // FIXME: the import archive's reads and writes answer not_available until the import subsystem serves them.
    return AreaRoutes{
        .name = "imports",
        .zones = {RouteZone{
            .path = "/api/v2/imports",
            .read = nullptr,
            .body_ceiling = kImportBodyCeiling,
            .admit = require_completed_onboarding,
            .routes = {{"/api/v2/imports/scan",
                        hook("Solo la persona elige la carpeta que se importa.", scan_names_a_folder,
                             std::vector<std::string_view>{"source_path"})},
                       {"/api/v2/imports/start", any()},
                       {"/api/v2/imports/cancel", any()},
                       {"/api/v2/imports/resume", any()},
                       {"/api/v2/imports/continue",
                        after_fields("Solo la persona elige dónde continúa un chat importado.", {"chat_id", "cwd"})},
                       {"/api/v2/imports/rollback",
                        after_fields("Solo la persona deshace una importación.", {"job_id"})}},
        }},
    };
}

}  // namespace zolk::service
