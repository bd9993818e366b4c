#include "import/import_continuation.hpp"

#include "import/import_errors.hpp"
#include "import/imported_chats.hpp"

namespace zolk::import {

namespace {

enum class Continuation { NotImported, Waiting, Continued };

bool is_true(Json const& record, std::string_view key)
{
    Json const& value = json_member(record, key);
    return value.is_boolean() && value.get<bool>();
}

Result<Continuation> continuation_of(ImportRuntime& runtime, std::string_view chat_id, Json* record_out = nullptr)
{
    ZOLK_TRY_ASSIGN(auto record, read_imported_chat(runtime, chat_id));
    if (!record || is_true(*record, "detached"))
        return Continuation::NotImported;
    if (record_out)
        *record_out = *record;
    return is_true(*record, "continuation_enabled") ? Continuation::Continued : Continuation::Waiting;
}

}  // namespace

Result<void> require_import_continuation(ImportRuntime& runtime, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto const continuation, continuation_of(runtime, chat_id));
    if (continuation == Continuation::Waiting)
        return std::unexpected(import_continuation_required());
    return {};
}

Result<void> chat_project_folder(ImportRuntime& runtime, std::string_view chat_id, Json const& /*chat*/)
{
    ZOLK_TRY_ASSIGN(auto const continuation, continuation_of(runtime, chat_id));
    if (continuation != Continuation::Waiting)
        return {};
    // FIXME: starting a continuation belongs to the import jobs, which keep no chat yet; a chat that waits for
    // one cannot have come from them, so it is refused rather than sent without its folder.
    return std::unexpected(import_continuation_folder_missing());
}

Result<std::string> imported_history_context(ImportRuntime& runtime, std::string_view chat_id,
                                             std::string_view /*message_text*/)
{
    ZOLK_TRY_ASSIGN(auto const continuation, continuation_of(runtime, chat_id));
    if (continuation == Continuation::Waiting)
        return std::unexpected(import_continuation_required());
    // FIXME: the archive keeps no items of a continued chat yet, so there is no history block to add.
    return std::string();
}

Result<std::optional<std::string>> imported_chat_folder(ImportRuntime& runtime, std::string_view chat_id)
{
    Json record;
    ZOLK_TRY_ASSIGN(auto const continuation, continuation_of(runtime, chat_id, &record));
    if (continuation != Continuation::Continued)
        return std::optional<std::string>();
    Json const& folder = json_member(record, "approved_cwd");
    if (!folder.is_string())
        return std::optional<std::string>();
    return std::optional<std::string>(folder.get<std::string>());
}

}  // namespace zolk::import
