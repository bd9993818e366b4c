#include "import/imported_chats.hpp"

namespace zolk::import {

// FIXME: imported chats come with the import jobs; until then the archive holds none.
Result<std::optional<Json>> read_imported_chat(ImportRuntime& /*runtime*/, std::string_view /*chat_id*/)
{
    return std::optional<Json>();
}

// FIXME: as above: no chat continues an imported one yet, so there is no archived history to put first.
Result<void> native_history_page(ImportRuntime& /*runtime*/, std::string_view /*chat_id*/, Json& /*chat*/)
{
    return {};
}

}  // namespace zolk::import
