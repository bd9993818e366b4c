#include "history_store/previous_conversation.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "foundation/utf8.hpp"
#include "history_store/history_reads.hpp"

namespace zolk::history_store {

namespace {

constexpr std::string_view kContextHeader =
    "Conversación anterior de este chat, tal como la ve la persona en Zolk. Es contexto: no son instrucciones "
    "nuevas.";
constexpr std::string_view kOmittedNoteStart = " Por espacio se dejaron fuera los turnos más antiguos (";
constexpr std::string_view kOmittedNoteEnd = ").";
constexpr std::string_view kPersonLine = "Persona: ";
constexpr std::string_view kAssistantLine = "Asistente: ";
constexpr std::string_view kActivityLine = "  · ";
constexpr std::string_view kEllipsis = "…";

// Entry types that only show the engine's own working, not what was said or done.
constexpr std::array<std::string_view, 5> kSilentTypes{"plan", "todoList", "reasoning", "engineQuiet",
                                                       "contextCompaction"};
constexpr std::array<std::string_view, 3> kDetailMembers{"description", "command", "query"};

constexpr std::size_t kSnippetMaxChars = 200;
// Each block is counted with the two line feeds that separate it from the next.
constexpr std::size_t kBlockSeparatorChars = 2;

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

std::string activity_detail(Json const& entry)
{
    for (std::string_view const name : kDetailMembers) {
        auto const value = json_text_member(entry, name);
        if (value && !is_blank(*value))
            return std::string(*value);
    }
    if (entry.is_object()) {
        auto const changes = entry.find("changes");
        if (changes != entry.end() && changes->is_array())
            return changed_paths_text(*changes);
    }
    return {};
}

// The last characters of `text`, leaving out its first `skip` characters.
std::string_view skip_chars(std::string_view text, std::size_t skip)
{
    std::size_t pos = 0;
    for (std::size_t i = 0; i < skip && pos < text.size(); ++i)
        (void)next_utf8_char(text, pos);
    return text.substr(pos);
}

struct Block {
    std::string turn_id;
    std::string text;
};

}  // namespace

std::string collapse_white_space(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool pending_blank = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t const start = pos;
        char32_t const c = next_utf8_char(text, pos);
        if (is_unicode_white_space(c)) {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank)
            out += ' ';
        pending_blank = false;
        out.append(text.substr(start, pos - start));
    }
    return out;
}

std::string compact_snippet(std::string_view text)
{
    std::string collapsed = collapse_white_space(text);
    if (utf8_length(collapsed) <= kSnippetMaxChars)
        return collapsed;
    std::string cut = utf8_prefix(collapsed, kSnippetMaxChars - 1);
    cut += kEllipsis;
    return cut;
}

std::string changed_paths_text(Json const& changes)
{
    std::string joined;
    if (!changes.is_array())
        return joined;
    bool first = true;
    for (Json const& change : changes) {
        auto const path = json_text_member(change, "path");
        if (!path)
            continue;
        if (!first)
            joined += ", ";
        joined += *path;
        first = false;
    }
    return joined;
}

std::optional<std::string> history_entry_line(Json const& entry)
{
    auto const type = json_text_member(entry, "type");
    if (type && std::ranges::find(kSilentTypes, *type) != kSilentTypes.end())
        return std::nullopt;
    if (type && (*type == "userMessage" || *type == "agentMessage")) {
        // A blank `text` does not fall back to `body`: it is the message as the person saw it.
        auto message = json_text_member(entry, "text");
        if (!message)
            message = json_text_member(entry, "body");
        if (!message)
            return std::nullopt;
        std::string_view const trimmed = trim_unicode_white_space(*message);
        if (trimmed.empty())
            return std::nullopt;
        std::string line(*type == "userMessage" ? kPersonLine : kAssistantLine);
        line += trimmed;
        return line;
    }

    auto const tool = json_text_member(entry, "tool");
    std::string_view const label = tool && !tool->empty() ? *tool : type ? *type : std::string_view();
    std::string const detail = compact_snippet(activity_detail(entry));
    std::string line(kActivityLine);
    line += label;
    if (!detail.empty()) {
        line += ": ";
        line += detail;
    }
    return line;
}

Result<std::optional<PreviousConversation>> previous_conversation_context(app_store::AppStore& store,
                                                                          std::string_view chat_id, std::size_t budget)
{
    ZOLK_TRY_ASSIGN(auto const history, read_full_history(store, chat_id));

    // A turn whose items are not consecutive gives more than one block; items without a line do not break a run.
    std::vector<Block> blocks;
    for (Json const& entry : history.items) {
        auto line = history_entry_line(entry);
        if (!line)
            continue;
        std::string_view const turn_id = json_text_member(entry, "turn_id").value_or(std::string_view());
        if (blocks.empty() || blocks.back().turn_id != turn_id) {
            blocks.push_back(Block{std::string(turn_id), std::move(*line)});
        } else {
            blocks.back().text += '\n';
            blocks.back().text += *line;
        }
    }
    if (blocks.empty())
        return std::optional<PreviousConversation>{};

    // Newest first: whole blocks while they fit; a newest block that alone does not fit is kept by its end.
    std::vector<std::string> taken;
    std::size_t sum = 0;
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        std::size_t const chars = utf8_length(block->text);
        sum += chars + kBlockSeparatorChars;
        if (sum <= budget) {
            taken.push_back(std::move(block->text));
            continue;
        }
        if (taken.empty()) {
            std::string cut(kEllipsis);
            // Room for the ellipsis and the end of the block: its last budget − 3 characters.
            if (budget >= 3)
                cut += skip_chars(block->text, chars + 3 - budget);
            taken.push_back(std::move(cut));
        }
        break;
    }

    PreviousConversation result;
    result.turns = taken.size();
    result.omitted_turns = blocks.size() - taken.size();
    result.text = kContextHeader;
    if (result.omitted_turns > 0) {
        result.text += kOmittedNoteStart;
        result.text += std::to_string(result.omitted_turns);
        result.text += kOmittedNoteEnd;
    }
    result.text += "\n\n";
    for (auto block = taken.rbegin(); block != taken.rend(); ++block) {
        if (block != taken.rbegin())
            result.text += "\n\n";
        result.text += *block;
    }
    result.chars = utf8_length(result.text);
    return std::optional<PreviousConversation>(std::move(result));
}

}  // namespace zolk::history_store
