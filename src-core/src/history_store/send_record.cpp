#include "history_store/send_record.hpp"

#include "foundation/utf8.hpp"
#include "history_store/previous_conversation.hpp"

namespace zolk::history_store {

namespace {

constexpr std::string_view kRecordHead = "\n\n---\nRegistro de Zolk (no depende de tu memoria).";
constexpr std::string_view kPreviousRunStart = " Tu ejecución anterior empezó el ";
constexpr std::string_view kSentHead =
    " Lo que ya enviaste al chat principal en los últimos 7 días, lo más reciente primero:";
constexpr std::string_view kOlderNoteStart = "\n- y ";
constexpr std::string_view kOlderNoteEnd = " mensajes más antiguos.";
constexpr std::string_view kNothingSent = " En los últimos 7 días no enviaste nada al chat principal.";
constexpr std::string_view kRecordTail =
    "\nNo vuelvas a enviar nada de esto salvo que haya cambiado, y entonces di solo qué cambió. Si no puedes leer "
    "o guardar tu memoria, informa solo de lo nuevo desde tu ejecución anterior.";

std::string older_note(std::size_t count)
{
    std::string note(kOlderNoteStart);
    note += std::to_string(count);
    note += kOlderNoteEnd;
    return note;
}

std::string sent_line(SendRecordEntry const& entry)
{
    std::string text = collapse_white_space(entry.text);
    if (utf8_length(text) > kSendRecordLineMaxChars) {
        text = utf8_prefix(text, kSendRecordLineMaxChars);
        text += "…";
    }
    std::string line = "\n- ";
    line += entry.when;
    line += ": ";
    line += text;
    return line;
}

}  // namespace

std::string append_send_record(std::string_view base_prompt, std::optional<std::string_view> previous_run_start,
                               std::span<SendRecordEntry const> entries, std::size_t budget)
{
    if (!previous_run_start && entries.empty())
        return std::string(base_prompt);

    std::string record(base_prompt);
    record += kRecordHead;
    if (previous_run_start) {
        record += kPreviousRunStart;
        record += *previous_run_start;
        record += '.';
    }
    if (entries.empty()) {
        record += kNothingSent;
    } else {
        record += kSentHead;
        // Room kept for the note on the messages left out and for the closing instruction.
        std::size_t const reserve = utf8_length(older_note(entries.size())) + utf8_length(kRecordTail);
        std::size_t record_chars = utf8_length(record);
        std::size_t shown = 0;
        for (std::size_t i = 0; i < entries.size() && i < kSendRecordMaxLines; ++i) {
            std::string const line = sent_line(entries[i]);
            std::size_t const line_chars = utf8_length(line);
            if (record_chars + line_chars + reserve > budget)
                break;
            record += line;
            record_chars += line_chars;
            ++shown;
        }
        if (shown < entries.size())
            record += older_note(entries.size() - shown);
    }
    record += kRecordTail;
    if (utf8_length(record) > budget)
        return std::string(base_prompt);
    return record;
}

}  // namespace zolk::history_store
