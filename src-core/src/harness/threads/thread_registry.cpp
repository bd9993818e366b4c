#include "harness/threads/thread_registry.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/core_error.hpp"
#include "harness/harness_errors.hpp"
#include "subagents/subagent_from_thread.hpp"
#include "subagents/subagent_signals.hpp"
#include "subagents/subagent_status.hpp"
#include "subagents/subagents_errors.hpp"

namespace zolk::harness {

namespace {

namespace fs = std::filesystem;

// The thread's `cwd` resolved to its canonical form, when it names an absolute path to an existing folder.
std::optional<fs::path> workspace_folder(Json const& thread)
{
    auto const cwd = json_text_member(thread, "cwd");
    // A NUL would cut the text short where the file system reads it, so another path than the one named would be
    // checked.
    if (!cwd || cwd->empty() || cwd->find('\0') != std::string_view::npos)
        return std::nullopt;
    fs::path const path(*cwd);
    if (!path.is_absolute())
        return std::nullopt;
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    if (error || !fs::is_directory(resolved, error) || error)
        return std::nullopt;
    return resolved;
}

std::optional<std::int64_t> signal_id(Json const& signal) { return json_signed_integer(json_member(signal, "id")); }

template <class Map, class ToJson>
Json object_of(Map const& map, ToJson to_json)
{
    Json object = Json::object();
    for (auto const& [key, value] : map)
        object[key] = to_json(value);
    return object;
}

}  // namespace

void ThreadRegistry::restore(ThreadFolders threads, subagents::SubagentTable subagents, CallbackSignals signals)
{
    auto tables = m_tables.lock();
    tables->threads = std::move(threads);
    tables->subagents = std::move(subagents);
    tables->signals = std::move(signals);
}

void ThreadRegistry::register_thread(std::string_view thread_id, std::string folder)
{
    m_tables.lock()->threads.insert_or_assign(std::string(thread_id), std::move(folder));
}

bool ThreadRegistry::contains(std::string_view thread_id) { return m_tables.lock()->threads.contains(thread_id); }

std::optional<std::string> ThreadRegistry::folder_of(std::string_view thread_id)
{
    auto tables = m_tables.lock();
    auto const found = tables->threads.find(thread_id);
    if (found == tables->threads.end())
        return std::nullopt;
    return found->second;
}

ThreadFolders ThreadRegistry::thread_folders() { return m_tables.lock()->threads; }

Result<void> ThreadRegistry::adopt_subagent(Json const& thread)
{
    // The folder depends on the thread object alone: resolved on the file system before the lock is taken.
    auto const folder = workspace_folder(thread);
    auto tables = m_tables.lock();
    subagents::ThreadIdSet known_roots;
    for (auto const& [id, recorded_folder] : tables->threads) {
        if (!tables->subagents.contains(id))
            known_roots.insert(id);
    }
    ZOLK_TRY_ASSIGN(auto record, subagents::subagent_from_thread(thread, known_roots, tables->subagents));
    if (!folder)
        return std::unexpected(subagent_workspace_unavailable());
    auto const recorded = tables->threads.find(record.id);
    if (recorded != tables->threads.end() && fs::path(recorded->second) != *folder)
        return std::unexpected(subagents::subagent_scope_denied());
    tables->threads.insert_or_assign(record.id, folder->string());
    auto id = record.id;
    tables->subagents.insert_or_assign(std::move(id), std::move(record));
    return {};
}

void ThreadRegistry::put_subagent(subagents::Subagent record, std::string folder)
{
    auto tables = m_tables.lock();
    tables->threads.insert_or_assign(record.id, std::move(folder));
    auto id = record.id;
    tables->subagents.insert_or_assign(std::move(id), std::move(record));
}

bool ThreadRegistry::is_subagent(std::string_view thread_id) { return m_tables.lock()->subagents.contains(thread_id); }

std::optional<subagents::Subagent> ThreadRegistry::subagent(std::string_view thread_id)
{
    auto tables = m_tables.lock();
    auto const found = tables->subagents.find(thread_id);
    if (found == tables->subagents.end())
        return std::nullopt;
    return found->second;
}

subagents::SubagentTable ThreadRegistry::subagents() { return m_tables.lock()->subagents; }

std::vector<std::string> ThreadRegistry::unknown_subagent_roots()
{
    std::vector<std::string> roots;
    {
        auto tables = m_tables.lock();
        for (auto const& [id, record] : tables->subagents) {
            if (record.status == "unknown")
                roots.push_back(record.root);
        }
    }
    std::ranges::sort(roots);
    auto const duplicates = std::ranges::unique(roots);
    roots.erase(duplicates.begin(), duplicates.end());
    return roots;
}

std::vector<SubagentTurn> ThreadRegistry::live_subagent_turns(std::string_view root)
{
    std::vector<SubagentTurn> turns;
    auto tables = m_tables.lock();
    for (auto const& [id, record] : tables->subagents) {
        if (record.root == root && record.turn_id && subagents::subagent_status_is_live(record))
            turns.push_back({.thread = id, .turn = *record.turn_id});
    }
    return turns;
}

bool ThreadRegistry::note_subagent_event(std::string_view thread_id, std::string_view method, Json const& params)
{
    auto tables = m_tables.lock();
    auto const found = tables->subagents.find(thread_id);
    if (found == tables->subagents.end())
        return false;
    subagents::subagent_status_from_event(found->second, method, params);
    return true;
}

bool ThreadRegistry::subagent_turn_active(std::string_view thread_id, std::string_view turn_id)
{
    auto tables = m_tables.lock();
    auto const found = tables->subagents.find(thread_id);
    return found != tables->subagents.end() && found->second.turn_id == turn_id &&
           subagents::subagent_status_is_live(found->second);
}

bool ThreadRegistry::any_subagent_running()
{
    auto tables = m_tables.lock();
    return std::ranges::any_of(tables->subagents,
                               [](auto const& entry) { return subagents::subagent_status_is_live(entry.second); });
}

void ThreadRegistry::mark_running_subagents_unknown()
{
    auto tables = m_tables.lock();
    for (auto& [id, record] : tables->subagents) {
        if (subagents::subagent_status_is_live(record))
            record.status = "unknown";
    }
}

void ThreadRegistry::interrupt_running_subagents()
{
    auto tables = m_tables.lock();
    for (auto& [id, record] : tables->subagents) {
        if (subagents::subagent_status_is_live(record))
            record.status = "interrupted";
    }
}

bool ThreadRegistry::mark_subagent_stopping(std::string_view root, std::string_view thread_id,
                                            std::string_view turn_id)
{
    auto tables = m_tables.lock();
    auto const found = tables->subagents.find(thread_id);
    if (found == tables->subagents.end())
        return false;
    auto& record = found->second;
    if (record.root != root || record.turn_id != turn_id || !subagents::subagent_status_is_live(record))
        return false;
    record.stop_requested = true;
    record.status = "stopping";
    return true;
}

void ThreadRegistry::set_subagent_status(std::string_view thread_id, std::string status)
{
    auto tables = m_tables.lock();
    if (auto const found = tables->subagents.find(thread_id); found != tables->subagents.end())
        found->second.status = std::move(status);
}

void ThreadRegistry::file_callback_signal(Json const& event)
{
    auto const thread_id = json_text_member(event, "thread_id").value_or("");
    auto tables = m_tables.lock();
    auto const found = tables->subagents.find(thread_id);
    auto key = subagents::callback_signal_key(event, found == tables->subagents.end() ? nullptr : &found->second);
    if (key)
        tables->signals.insert_or_assign(std::move(*key), event);
}

std::vector<Json> ThreadRegistry::callback_signals()
{
    std::vector<Json> signals;
    {
        auto tables = m_tables.lock();
        signals.reserve(tables->signals.size());
        for (auto const& [key, signal] : tables->signals)
            signals.push_back(signal);
    }
    std::ranges::stable_sort(signals, {}, [](Json const& signal) { return signal_id(signal).value_or(0); });
    return signals;
}

std::size_t ThreadRegistry::clear_callback_signals(std::int64_t through)
{
    auto tables = m_tables.lock();
    return std::erase_if(tables->signals, [&](auto const& entry) {
        auto const id = signal_id(entry.second);
        return !id || *id <= through;
    });
}

ThreadRegistry::JournalTables ThreadRegistry::journal_tables()
{
    auto tables = m_tables.lock();
    return JournalTables{
        .threads = object_of(tables->threads, [](std::string const& folder) { return Json(folder); }),
        .subagents = object_of(tables->subagents, subagents::subagent_to_json),
        .callback_signals = object_of(tables->signals, [](Json const& signal) { return signal; }),
    };
}

bool ThreadRegistry::touch_hot_thread(std::string_view thread_id, std::string_view stamp,
                                      std::chrono::steady_clock::time_point now,
                                      std::chrono::steady_clock::duration window)
{
    auto tables = m_tables.lock();
    auto const found = tables->hot.find(thread_id);
    if (found == tables->hot.end() || found->second.stamp != stamp || now - found->second.last_resumed >= window)
        return false;
    found->second.last_resumed = now;
    return true;
}

void ThreadRegistry::put_hot_thread(std::string_view thread_id, HotThread hot)
{
    m_tables.lock()->hot.insert_or_assign(std::string(thread_id), std::move(hot));
}

void ThreadRegistry::forget_hot_thread(std::string_view thread_id)
{
    auto tables = m_tables.lock();
    if (auto const found = tables->hot.find(thread_id); found != tables->hot.end())
        tables->hot.erase(found);
}

std::optional<HotThread> ThreadRegistry::hot_thread(std::string_view thread_id)
{
    auto tables = m_tables.lock();
    auto const found = tables->hot.find(thread_id);
    if (found == tables->hot.end())
        return std::nullopt;
    return found->second;
}

HotThreads ThreadRegistry::hot_threads() { return m_tables.lock()->hot; }

}  // namespace zolk::harness
