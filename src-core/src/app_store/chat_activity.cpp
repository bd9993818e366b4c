#include "app_store/chat_activity.hpp"

#include "app_store/app_store.hpp"
#include "app_store/request_checks.hpp"
#include "app_store/store_reads.hpp"
#include "foundation/utf8.hpp"

namespace zolk::app_store {

Result<void> insert_chat_activity(sqlite::Database& db, double now_secs, ActivityEntry const& entry)
{
    // Refused whatever the letter case of the kind: "Chain_Of_Thought" is still private reasoning.
    if (is_private_activity_kind(entry.kind))
        return std::unexpected(invalid_input("No se conserva razonamiento privado como actividad pública."));
    ZOLK_TRY(require_chat_exists(db, entry.chat_id));
    auto const text = utf8_prefix(entry.text, kMaxActivityTextCharacters);
    auto const payload = compact_json(sanitize_json(entry.payload));
    auto const provenance = compact_json(sanitize_json(entry.provenance));
    ZOLK_TRY(db.execute("INSERT OR IGNORE INTO desktop_activity(chat_id,kind,text,turn_id,created_at,source_event_id,"
                        "payload,provenance,visibility) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,'public')",
                        entry.chat_id, entry.kind, text, entry.turn_id, now_secs, entry.source_event_id, payload,
                        provenance));
    return {};
}

Result<void> append_chat_activity(AppStore& store, ActivityEntry const& entry)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    return insert_chat_activity(lock.db(), store.clock().now_unix_secs(), entry);
}

}  // namespace zolk::app_store
