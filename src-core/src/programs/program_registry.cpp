#include "programs/program_registry.hpp"

#include <mutex>

#include "foundation/state_file.hpp"

namespace zolk::programs {

namespace {

std::mutex g_name_lock;
std::optional<std::string> g_agent_desktop_name;  // guarded by g_name_lock

std::mutex g_registry_lock;
std::vector<Json> g_entries;  // guarded by g_registry_lock

}  // namespace

void set_agent_desktop_name(std::string name)
{
    std::lock_guard lock(g_name_lock);
    if (!g_agent_desktop_name)
        g_agent_desktop_name = std::move(name);
}

std::optional<std::string> agent_desktop_name()
{
    std::lock_guard lock(g_name_lock);
    return g_agent_desktop_name;
}

void load_program_registry(std::filesystem::path const& path)
{
    std::vector<Json> entries;
    if (auto const text = read_file_if_present(path); text && *text) {
        if (auto const parsed = parse_json(**text); parsed && parsed->is_array()) {
            for (auto const& entry : *parsed) {
                if (entry.is_object())
                    entries.push_back(entry);
            }
        }
    }
    std::lock_guard lock(g_registry_lock);
    g_entries = std::move(entries);
}

std::vector<Json> program_registry_entries()
{
    std::lock_guard lock(g_registry_lock);
    return g_entries;
}

void reset_programs_for_testing()
{
    {
        std::lock_guard lock(g_name_lock);
        g_agent_desktop_name.reset();
    }
    std::lock_guard lock(g_registry_lock);
    g_entries.clear();
}

}  // namespace zolk::programs
