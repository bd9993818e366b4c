// The files a chat works with: the folders the person allows, the documents a chat opens, and attachments.
#include "service/routes/route_areas.hpp"
#include "service/routes/row_builders.hpp"

namespace zolk::service {

namespace {

// The body ceiling of the two attachment writes, whose bodies carry the attached bytes.
constexpr std::uint64_t kAttachmentBodyCeiling = 36'700'160;

}  // namespace

AreaRoutes file_area()
{
    using namespace rows;
    // FIXME: the folder, document and attachment operations answer not_available until they are built.
    return AreaRoutes{
        .name = "files",
        .reads = {{"/api/v2/files/folders", nullptr}},  // the allowed document folders
        .routes = {{"/api/v2/files/allow",
                    after_fields("Solo la persona permite una carpeta.", {"chat_id", "id"})},
                   {"/api/v2/files/forget", after_fields("Solo la persona quita una carpeta.", {"folder"})},
                   {"/api/v2/documents/open",
                    after_fields("Solo la persona abre así un archivo del chat.", {"chat_id", "path", "id"})},
                   {"/api/v2/documents/path",
                    after_fields("Solo la persona copia la ruta de un archivo.", {"chat_id", "id"})},
                   {"/api/v2/documents/action",
                    after_fields("Solo la persona usa la barra del documento.", {"tab_id", "chat_id", "id", "action"})},
                   {"/api/v2/documents/preview",
                    after_fields("Solo la interfaz pide la vista de un archivo.", {"chat_id", "id"})},
                   {.path = "/api/v2/attachments", .rules = any(), .body_ceiling = kAttachmentBodyCeiling},
                   {"/api/v2/attachments/quote", any()},
                   {.path = "/api/v2/attachments/annotation", .rules = any(), .body_ceiling = kAttachmentBodyCeiling},
                   // The first three pieces are not compared: only the fixed words and the number of pieces tell.
                   {"{}/{}/{}/attachments/{attachment_id}/remove", any()}},
    };
}

}  // namespace zolk::service
