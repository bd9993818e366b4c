#include "app_store/chat_deliveries.hpp"

#include "app_store/app_store.hpp"

namespace zolk::app_store {

Result<std::vector<std::string>> list_descendant_deliveries(AppStore& store, std::string_view operation_id)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    ZOLK_TRY_ASSIGN(auto statement,
                    lock.db().cached("WITH RECURSIVE child(id) AS (SELECT operation_id FROM zolk_chat_deliveries "
                                     "WHERE parent_operation=?1 UNION SELECT d.operation_id FROM zolk_chat_deliveries "
                                     "d JOIN child c ON d.parent_operation=c.id) SELECT id FROM child LIMIT 16"));
    ZOLK_TRY(statement->bind_all(operation_id));
    std::vector<std::string> ids;
    while (true) {
        ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
        if (!has_row)
            return ids;
        ids.push_back(statement->column_text(0));
    }
}

}  // namespace zolk::app_store
