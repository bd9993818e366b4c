#include "harness/turns/turn_notifications.hpp"

#include <cstdint>
#include <limits>

#include "attachments/tool_image_items.hpp"
#include "engine_state/turn_state.hpp"
#include "foundation/utf8.hpp"
#include "harness/harness.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "native_history/item_images.hpp"
#include "native_history/json_paths.hpp"
#include "native_history/tool_call_details.hpp"
#include "subagents/native_subagent_event.hpp"
#include "tool_steps/tool_step_reader.hpp"
#include "turn_failures/turn_failure_code.hpp"
#include "turn_failures/turn_failure_file.hpp"

namespace zolk::harness {

namespace {

using engine_state::TurnState;
using native_history::as_text;
using native_history::at;
using native_history::is_non_negative_integer;
using native_history::is_text_equal;

constexpr std::size_t kQueryMaxBytes = 4096;
constexpr std::size_t kLimitModelMaxChars = 80;
constexpr std::string_view kEngineHomeFolder = "codex";
// The dispatcher hands on notifications of the profile's threads only.
constexpr auto kProfileThread = engine_state::ProfileThread::yes;

std::string engine_name(Harness& harness) { return harness.connection().engine(); }

// Engine seconds as milliseconds: an integer whose product stays within the signed 64-bit range, else null.
Json seconds_as_ms(Json const& value)
{
    std::int64_t seconds = 0;
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return nullptr;
        seconds = static_cast<std::int64_t>(number);
    } else if (value.is_number_integer()) {
        seconds = value.get<std::int64_t>();
    } else {
        return nullptr;
    }
    std::int64_t ms = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &ms))
        return nullptr;
    return ms;
}

Json turn_projection(bool completed, Json const& turn, TurnState state, Json origin)
{
    Json data = {{"status", engine_state::turn_state_name(state)},
                 {"started_at_ms", seconds_as_ms(at(turn, "startedAt"))},
                 {"completed_at_ms", seconds_as_ms(at(turn, "completedAt"))},
                 {"duration_ms", at(turn, "durationMs")},
                 {"origin", std::move(origin)}};
    if (completed && is_text_equal(at(at(turn, "error"), "codexErrorInfo"), "usageLimitExceeded"))
        data["limit"] = "usage";
    return data;
}

std::optional<Json> handle_turn(Harness& harness, ThreadNotification const& note)
{
    if (!note.turn_id)
        return std::nullopt;
    std::string const& turn_id = *note.turn_id;
    bool const started = note.method == "turn/started";
    bool const main_thread = !note.native_subagent;
    Json const& turn = at(note.params, "turn");
    TurnState const state = engine_state::deserialize_turn_state(at(turn, "status")).value_or(TurnState::uncertain);
    Json origin = at(turn, "origin");

    // Turns the engine starts by itself become operations of the engine state. A native sub-agent's turns are
    // tracked by its own record, never here: nothing would settle them.
    if (started && main_thread) {
        if (is_text_equal(origin, "background_task") || is_text_equal(origin, "goal")) {
            engine_state::record_engine_turn(*harness.operations().lock(), note.generation, note.thread_id, turn_id,
                                             kProfileThread);
        } else if (origin.is_null()) {
            // A turn nobody asked for on a thread whose goal the engine keeps is the goal's next turn.
            bool const has_goal = harness.turn_records().has_goal(note.thread_id);
            if (has_goal &&
                engine_state::adopt_engine_turn(*harness.operations().lock(), note.generation, note.thread_id, turn_id,
                                                kProfileThread))
                origin = "goal";
        }
    }

    if (main_thread) {
        (void)engine_state::apply_turn_status(
            *harness.operations().lock(),
            engine_state::PendingTurnStatus{note.thread_id, turn_id, note.generation, state}, kProfileThread);
        auto const engine = engine_name(harness);
        if (started) {
            harness.usage().record_turn_started(engine, note.thread_id, turn_id);
        } else {
            auto const status = as_text(at(turn, "status"));
            harness.usage().record_turn_completed(engine, note.thread_id, turn_id, status.value_or(""));
        }
    }
    mark_journal_dirty(harness);

    Json data = turn_projection(!started, turn, state, std::move(origin));
    if (!started && main_thread && state == TurnState::failed) {
        // The failure then shows in the chat's timeline; an error that does not read is not kept.
        if (auto const code = turn_failures::classify_turn_error(at(turn, "error")))
            (void)turn_failures::record_turn_failure(harness.core_dir(), note.thread_id, turn_id, *code);
    }
    return data;
}

// The texts of a user message's text parts, one per line.
std::optional<std::string> user_message_text(Json const& content)
{
    if (!content.is_array())
        return std::nullopt;
    std::string text;
    bool first = true;
    for (Json const& part : content) {
        auto const part_text = as_text(at(part, "text"));
        if (!is_text_equal(at(part, "type"), "text") || !part_text)
            continue;
        if (!first)
            text.push_back('\n');
        text.append(*part_text);
        first = false;
    }
    return text;
}

Json limit_wait_engine(Json const& value)
{
    if (is_text_equal(value, "codex") || is_text_equal(value, "claude") || is_text_equal(value, "antigravity"))
        return value;
    return nullptr;
}

void merge_into(Json& data, Json const& fields)
{
    if (!fields.is_object())
        return;
    for (auto const& [key, value] : fields.items())
        data[key] = value;
}

Json item_projection(Harness& harness, ThreadNotification const& note, Json const& item, bool completed)
{
    Json data = {{"item_id", at(item, "id")}, {"type", at(item, "type")}, {"status", at(item, "status")}};
    auto const type = as_text(at(item, "type")).value_or("");
    if (type == "userMessage") {
        if (auto text = user_message_text(at(item, "content")))
            data["text"] = std::move(*text);
        data["client_id"] = at(item, "clientId");
    } else if (type == "agentMessage") {
        data["text"] = at(item, "text");
        data["phase"] = at(item, "phase");
    } else if (type == "commandExecution") {
        data["command"] = at(item, "command");
        data["result"] = {{"exit_code", at(item, "exitCode")}, {"output", at(item, "aggregatedOutput")}};
    } else if (type == "fileChange") {
        data["changes"] = at(item, "changes");
    }
    if (auto status = native_history::image_generation_status(item))
        data["image_result"] = std::move(*status);
    if (completed) {
        std::optional<std::filesystem::path> folder;
        if (auto const registered = harness.threads().folder_of(note.thread_id))
            folder = std::filesystem::path(*registered);
        if (auto images = attachments::tool_images_for_item(harness.core_dir() / kEngineHomeFolder, note.thread_id,
                                                            folder, item))
            data["images"] = std::move(*images);
    }
    if (type == "webSearch") {
        if (auto const query = as_text(at(item, "query")); query && query->size() <= kQueryMaxBytes)
            data["query"] = *query;
    } else if (type == "limitWait") {
        Json const& resets_at = at(item, "resetsAt");
        Json const& accounts = at(item, "accounts");
        auto const model = as_text(at(item, "model"));
        data["resets_at"] = is_non_negative_integer(resets_at) ? resets_at : Json(nullptr);
        data["engine"] = limit_wait_engine(at(item, "engine"));
        data["limit_model"] = model ? Json(utf8_prefix(*model, kLimitModelMaxChars)) : Json(nullptr);
        data["limit_accounts"] = is_non_negative_integer(accounts) ? accounts : Json(nullptr);
    }
    merge_into(data, native_history::tool_call_details(item));
    if (auto browser = native_history::browser_js_call_details(item))
        merge_into(data, *browser);
    if (auto subagent = subagents::native_subagent_event(item))
        merge_into(data, *subagent);
    return data;
}

Json handle_item(Harness& harness, ThreadNotification const& note)
{
    bool const completed = note.method == "item/completed";
    Json const& item = at(note.params, "item");
    // Some engines report the program's own chat tools without their details; the program recorded them as
    // tool steps when it ran the call.
    if (completed && note.turn_id && tool_steps::needs_tool_details(item)) {
        auto const steps = tool_steps::read_tool_steps(harness.core_dir() / kEngineHomeFolder, note.thread_id);
        if (Json const* step = tool_steps::find_tool_step(steps, *note.turn_id, item)) {
            Json filled = item;
            tool_steps::apply_tool_step_view(filled, at(*step, "view"));
            return item_projection(harness, note, filled, completed);
        }
    }
    return item_projection(harness, note, item, completed);
}

Json handle_background_tasks(Harness& harness, ThreadNotification const& note)
{
    Json tasks = at(note.params, "tasks");
    if (!tasks.is_array())
        tasks = Json::array();
    harness.turn_records().set_background_tasks(note.thread_id, tasks);
    return Json{{"tasks", std::move(tasks)}};
}

}  // namespace

std::optional<Json> handle_thread_notification(Harness& harness, ThreadNotification const& note)
{
    std::string_view const method = note.method;
    if (method == "turn/started" || method == "turn/completed")
        return handle_turn(harness, note);
    if (method == "item/started" || method == "item/completed")
        return handle_item(harness, note);
    if (method == "item/agentMessage/delta")
        return Json{{"item_id", at(note.params, "itemId")}, {"delta", at(note.params, "delta")}};
    if (method == "thread/goal/updated")
        return Json{{"goal", at(note.params, "goal")}, {"verdict", at(note.params, "verdict")}};
    if (method == "thread/goal/cleared")
        return Json::object();
    if (method == "thread/backgroundTasks")
        return handle_background_tasks(harness, note);
    if (method == "thread/tokenUsage/updated" && !note.native_subagent && note.turn_id)
        harness.usage().record_token_usage(engine_name(harness), note.thread_id, *note.turn_id, note.params);
    return std::nullopt;
}

}  // namespace zolk::harness
