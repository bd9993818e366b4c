#include "background_commands/background_commands.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "background_commands/background_commands_errors.hpp"

namespace zolk::background_commands {

namespace {

struct Entry {
    BackgroundCommand command;
    bool running = true;
    std::optional<std::int64_t> stopped_at_ms;  // set by a stop of this one command
};

// Process-wide by design: the chat tools of every chat and the harness's shutdown reach the same commands.
struct Registry {
    std::mutex lock;
    std::map<std::string, Entry, std::less<>> entries;  // by command id
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

Json command_summary(BackgroundCommand const& command)
{
    return Json{{"description", command.description}, {"id", command.id}};
}

bool owned_by(BackgroundCommand const& command, CommandAsker asker)
{
    return (!command.chat_id.empty() && command.chat_id == asker.chat_id) ||
           (!command.thread_id.empty() && command.thread_id == asker.thread_id);
}

}  // namespace

void register_background_command(BackgroundCommand command)
{
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    std::string id = command.id;
    shared.entries.insert_or_assign(std::move(id), Entry{.command = std::move(command), .running = true});
}

void stop_all_background_commands()
{
    std::vector<std::function<void()>> stops;
    {
        auto& shared = registry();
        std::lock_guard guard(shared.lock);
        for (auto& [id, entry] : shared.entries) {
            if (!entry.running)
                continue;
            entry.running = false;
            if (entry.command.stop)
                stops.push_back(std::exchange(entry.command.stop, nullptr));
        }
    }
    for (auto& stop : stops)
        stop();
}

Result<Json> stop_background_command(std::string_view command_id, CommandAsker asker, std::int64_t now_ms)
{
    std::function<void()> stop;
    bool was_running = false;
    {
        auto& shared = registry();
        std::lock_guard guard(shared.lock);
        auto const found = shared.entries.find(command_id);
        // Another chat's command is answered as missing: its existence is not this chat's to learn.
        if (found == shared.entries.end() || !owned_by(found->second.command, asker))
            return std::unexpected(background_not_found());
        auto& entry = found->second;
        if (entry.running) {
            was_running = true;
            entry.running = false;
            entry.stopped_at_ms = now_ms;
            stop = std::exchange(entry.command.stop, nullptr);
        }
    }
    if (stop)
        stop();
    return Json{{"id", command_id}, {"stopped", was_running}};
}

std::vector<Json> background_commands_of_thread(std::string_view thread_id)
{
    std::vector<Json> found;
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    for (auto const& [id, entry] : shared.entries) {
        if (entry.running && entry.command.thread_id == thread_id)
            found.push_back(command_summary(entry.command));
    }
    return found;
}

std::map<std::string, std::vector<Json>, std::less<>> background_commands_by_thread()
{
    std::map<std::string, std::vector<Json>, std::less<>> by_thread;
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    for (auto const& [id, entry] : shared.entries) {
        if (entry.running)
            by_thread[entry.command.thread_id].push_back(command_summary(entry.command));
    }
    return by_thread;
}

void reset_background_commands_for_testing()
{
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    shared.entries.clear();
}

}  // namespace zolk::background_commands
