#include "service/send/turn_context.hpp"

#include <deque>
#include <optional>
#include <string_view>

#include "app_store/profile.hpp"
#include "browser/browser_state.hpp"
#include "foundation/utf8.hpp"
#include "service/service.hpp"

namespace zolk::service {

namespace {

std::optional<std::string_view> speaker_label(Json const& message)
{
    auto const role = json_text_member(message, "role");
    if (role == "user")
        return "Persona";
    if (role == "assistant")
        return "Asistente";
    return std::nullopt;
}

// The message's `body` when it is text, else its `text` when that is text.
std::optional<std::string_view> message_text(Json const& message)
{
    for (auto const key : {"body", "text"}) {
        auto const& value = json_member(message, key);
        if (value.is_string())
            return value.get_ref<std::string const&>();
    }
    return std::nullopt;
}

}  // namespace

Result<std::optional<std::string>> browser_requests_context_text(Service& service, std::string_view chat_id)
{
    ZOLK_TRY_ASSIGN(auto const identity, app_store::ensure_profile_identity(service.store()));
    auto const principal = json_text_member(identity, "principal_chat_id");
    if (!principal || *principal != chat_id)
        return std::nullopt;
    app_store::read_principal_chat_id(service.store(), service.browser().principal_chat);
    // FIXME: the person requests of the integrated browser (this chat's, at most five, with their due reminders
    // marked) come with the browser's request records; until then the principal chat has none to be told about.
    return std::nullopt;
}

std::string recent_conversation_text(Json const& chat)
{
    auto const& messages = json_member(chat, "messages");
    if (!messages.is_array())
        return {};
    std::deque<std::string> lines;
    for (auto const& message : messages) {
        auto const label = speaker_label(message);
        auto const text = label ? message_text(message) : std::nullopt;
        if (!text)
            continue;
        auto const trimmed = trim_unicode_white_space(*text);
        if (trimmed.empty())
            continue;
        std::string line(*label);
        line += ": ";
        if (utf8_length(trimmed) > kRecentMessageChars)
            line += utf8_prefix(trimmed, kRecentMessageChars - 1) + "…";
        else
            line += trimmed;
        lines.push_back(std::move(line));
        if (lines.size() > kRecentConversationLines)
            lines.pop_front();
    }
    std::string joined;
    for (auto const& line : lines) {
        if (!joined.empty())
            joined.push_back('\n');
        joined += line;
    }
    return joined;
}

}  // namespace zolk::service
