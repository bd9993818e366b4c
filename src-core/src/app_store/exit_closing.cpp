#include "app_store/exit_closing.hpp"

#include <set>
#include <string>
#include <vector>

#include "app_store/app_store.hpp"
#include "foundation/json.hpp"
#include "sqlite/transaction.hpp"

namespace zolk::app_store {

namespace {

constexpr std::string_view kTurnClosedText =
    "Cerraste Zolk; el turno quedó interrumpido y el trabajo en disco se conserva";

struct OpenOperation {
    std::string id;
    std::string chat_id;
    std::optional<std::string> turn_id;
};

}  // namespace

Result<std::uint64_t> close_open_operations(AppStore& store)
{
    ZOLK_TRY_ASSIGN(auto lock, store.lock());
    auto& db = lock.db();
    ZOLK_TRY_ASSIGN(auto transaction, sqlite::Transaction::begin_immediate(db));

    std::vector<OpenOperation> open;
    {
        ZOLK_TRY_ASSIGN(auto statement,
                        db.cached("SELECT id,chat_id,turn_id FROM desktop_actions WHERE status IN "
                                  "('prepared','sent','running','stopping','uncertain','approval_required') AND "
                                  "COALESCE(outcome,'') NOT LIKE '%terminal_conflict%'"));
        for (;;) {
            ZOLK_TRY_ASSIGN(bool const has_row, statement->step());
            if (!has_row)
                break;
            open.push_back({statement->column_text(0), statement->column_text(1), statement->column_optional_text(2)});
        }
    }

    double const now = store.clock().now_unix_secs();
    auto const outcome = compact_json(Json{{"closed_by_person", true}});
    auto const provenance = compact_json(Json{{"source", "Zolk"}});
    std::set<std::string> chats;  // byte order of the ids
    for (auto const& operation : open) {
        ZOLK_TRY(db.execute("UPDATE desktop_actions SET status='interrupted',outcome=?1,updated_at=?2 WHERE id=?3",
                            outcome, now, operation.id));
        ZOLK_TRY(db.execute("INSERT INTO desktop_activity(chat_id,kind,text,turn_id,created_at,payload,provenance,"
                            "visibility) VALUES(?1,'turn_closed',?2,?3,?4,'{}',?5,'public')",
                            operation.chat_id, kTurnClosedText, operation.turn_id, now, provenance));
        chats.insert(operation.chat_id);
    }
    for (auto const& chat_id : chats) {
        // A chat that still holds a parked contradiction shows it rather than "ready".
        ZOLK_TRY(db.execute("UPDATE desktop_chats SET state=CASE WHEN state='paused' THEN state WHEN EXISTS(SELECT 1 "
                            "FROM desktop_actions a WHERE a.chat_id=desktop_chats.id AND a.status='uncertain') THEN "
                            "'uncertain' ELSE 'ready' END,updated_at=?1 WHERE id=?2",
                            now, chat_id));
    }
    ZOLK_TRY(db.execute("UPDATE desktop_chats SET state='ready',updated_at=?1 WHERE state IN "
                        "('working','stopping','uncertain','approval_required') AND NOT EXISTS(SELECT 1 FROM "
                        "desktop_actions a WHERE a.chat_id=desktop_chats.id AND a.status IN "
                        "('prepared','sent','running','stopping','uncertain','approval_required'))",
                        now));
    ZOLK_TRY(transaction.commit());
    return static_cast<std::uint64_t>(open.size());
}

}  // namespace zolk::app_store
