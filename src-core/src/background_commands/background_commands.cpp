#include "background_commands/background_commands.hpp"

#include <mutex>
#include <utility>

namespace zolk::background_commands {

namespace {

struct Entry {
    BackgroundCommand command;
    bool running = true;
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
