#include "subagents_harness/subagent_scope.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "foundation/core_error.hpp"
#include "harness/harness.hpp"
#include "subagents/subagent_from_thread.hpp"

namespace zolk::subagents_harness {

namespace {

namespace fs = std::filesystem;

CoreError refusal(std::string_view code) { return core_error(code, kGenericErrorMessage, 409); }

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

}  // namespace

Result<void> check_subagent_scope(harness::Harness& harness, Json const& thread)
{
    subagents::SubagentTable const table = harness.subagents.copy();
    subagents::ThreadIdSet known_roots;
    {
        auto threads = harness.threads.lock();
        for (auto const& [id, folder] : *threads) {
            if (!table.contains(id))
                known_roots.insert(id);
        }
    }
    ZOLK_TRY_ASSIGN(auto record, subagents::subagent_from_thread(thread, known_roots, table));
    auto const folder = workspace_folder(thread);
    if (!folder)
        return std::unexpected(refusal("subagent_workspace_unavailable"));
    {
        auto threads = harness.threads.lock();
        auto const it = threads->find(record.id);
        if (it != threads->end() && fs::path(it->second) != *folder)
            return std::unexpected(refusal("subagent_scope_denied"));
    }
    harness.state.lock()->threads.insert(record.id);
    harness.threads.lock()->insert_or_assign(record.id, folder->string());
    harness.subagents.lock()->insert_or_assign(record.id, subagents::subagent_to_json(record));
    return {};
}

Json native_subagents_view(harness::Harness& harness, std::string_view root)
{
    Json agents = Json::array();
    {
        auto records = harness.subagents.lock();
        for (auto const& [id, value] : *records) {
            if (json_text_member(value, "root") != root)
                continue;
            // The journal load refuses records that do not read, so every recorded one does.
            if (auto record = subagents::subagent_from_json(value))
                agents.push_back(subagents::subagent_view(*record));
        }
    }
    return Json{{"root_thread_id", root},
                {"agents", std::move(agents)},
                {"source", "codex_native_subagents"},
                {"model_turn_sent", false}};
}

std::vector<std::string> unknown_subagent_roots(harness::Harness& harness)
{
    std::vector<std::string> roots;
    {
        auto records = harness.subagents.lock();
        for (auto const& [id, record] : *records) {
            if (json_text_member(record, "status") != "unknown")
                continue;
            if (auto root = json_string_member(record, "root"))
                roots.push_back(std::move(*root));
        }
    }
    std::ranges::sort(roots);
    auto const duplicates = std::ranges::unique(roots);
    roots.erase(duplicates.begin(), duplicates.end());
    return roots;
}

}  // namespace zolk::subagents_harness
