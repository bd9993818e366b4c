#include "app_store/chat_action_lookup.hpp"

#include "app_store/app_store.hpp"
#include "app_store/rows.hpp"

namespace zolk::app_store {

namespace {

constexpr std::string_view kSelectChatAction =
    "SELECT id,kind,status,turn_id,outcome,created_at,updated_at FROM desktop_actions WHERE id=?1 AND chat_id=?2";

}  // namespace

Result<std::optional<Json>> find_chat_action(AppStore& store, std::string_view chat_id, std::string_view operation_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY_ASSIGN(Json rows, query_json(lock.db(), kSelectChatAction, operation_id, chat_id));
    if (!rows.is_array() || rows.empty())
        return std::optional<Json>{};
    return std::optional<Json>(std::move(rows.front()));
}

}  // namespace zolk::app_store
