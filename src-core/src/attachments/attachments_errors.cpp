#include "attachments/attachments_errors.hpp"

namespace zolk::attachments {

CoreError invalid_attachment() { return core_error("invalid_attachment", "El adjunto no es válido.", 400); }

CoreError attachment_denied()
{
    return core_error("attachment_denied", "Este adjunto no está disponible en esta conversación.", 404);
}

}  // namespace zolk::attachments
