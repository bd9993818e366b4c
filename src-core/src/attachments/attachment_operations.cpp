#include "attachments/attachment_operations.hpp"

#include "attachments/attachment_stores.hpp"
#include "attachments/attachments_errors.hpp"
#include "foundation/sha256.hpp"
#include "foundation/utf8.hpp"

namespace zolk::attachments {

namespace {

constexpr std::string_view kCreateOperations =
    "CREATE TABLE IF NOT EXISTS attachment_operations(operation_id TEXT PRIMARY KEY,chat_id TEXT NOT NULL,"
    "fingerprint TEXT NOT NULL,receipts TEXT NOT NULL,turn_id TEXT)";
constexpr std::string_view kReadClaim = "SELECT chat_id,fingerprint FROM attachment_operations WHERE operation_id=?1";
constexpr std::string_view kInsertClaim =
    "INSERT OR IGNORE INTO attachment_operations(operation_id,chat_id,fingerprint,receipts) VALUES(?1,?2,?3,?4)";
constexpr std::string_view kBindTurn =
    "UPDATE attachment_operations SET turn_id=?1 WHERE operation_id=?2 AND (turn_id IS NULL OR turn_id=?1)";

// A reference names a stored attachment by its id: a non-empty text, or an object with such an `id`.
bool is_reference(Json const& reference)
{
    Json const& id = reference.is_object() ? json_member(reference, "id") : reference;
    return id.is_string() && !id.get_ref<std::string const&>().empty();
}

}  // namespace

Result<AttachmentBuild> build_attachment_inputs(AttachmentStore& /*store*/, std::string_view /*chat_id*/,
                                                std::string_view text, Json const& attachments)
{
    if (!attachments.is_null() && !attachments.is_array())
        return std::unexpected(invalid_attachment());
    AttachmentBuild build;
    if (attachments.is_array()) {
        for (auto const& reference : attachments) {
            if (!is_reference(reference))
                return std::unexpected(invalid_attachment());
        }
        // The store keeps no attachment of any chat yet, so no well-formed reference can be granted.
        if (!attachments.empty())
            return std::unexpected(attachment_denied());
    }
    if (!trim_unicode_white_space(text).empty())
        build.items.push_back(Json{{"text", std::string(text)}, {"type", "text"}});
    if (build.items.empty())
        return std::unexpected(invalid_attachment());
    Json payload = Json::object();
    payload["attachments"] = build.receipts;
    payload["text"] = std::string(text);
    build.fingerprint = sha256_hex(compact_json(payload));
    return build;
}

Result<void> claim_attachment_operation(AttachmentStore& store, std::string_view chat_id,
                                        std::string_view operation_id, AttachmentBuild const& build)
{
    auto lock = store.db.lock();
    if (!lock)
        return std::unexpected(storage_busy());
    auto& db = **lock;
    ZOLK_TRY(db.execute(kCreateOperations));
    ZOLK_TRY_ASSIGN(auto statement, db.cached(kReadClaim));
    ZOLK_TRY(statement->bind_all(operation_id));
    ZOLK_TRY_ASSIGN(bool const claimed, statement->step());
    if (claimed) {
        bool const same = statement->column_text(0) == chat_id && statement->column_text(1) == build.fingerprint;
        if (!same)
            return std::unexpected(operation_mismatch());
        return {};
    }
    ZOLK_TRY(db.execute(kInsertClaim, operation_id, chat_id, build.fingerprint, compact_json(build.receipts)));
    return {};
}

Result<void> bind_attachment_turn(AttachmentStore& store, std::string_view operation_id, std::string_view turn_id)
{
    if (turn_id.empty())
        return std::unexpected(invalid_attachment());
    auto lock = store.db.lock();
    if (!lock)
        return std::unexpected(storage_busy());
    auto& db = **lock;
    ZOLK_TRY(db.execute(kCreateOperations));
    ZOLK_TRY(db.execute(kBindTurn, turn_id, operation_id));
    return {};
}

}  // namespace zolk::attachments
