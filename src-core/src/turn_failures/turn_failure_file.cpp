#include "turn_failures/turn_failure_file.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "foundation/json_state_file.hpp"
#include "foundation/state_file.hpp"

namespace zolk::turn_failures {

namespace fs = std::filesystem;

namespace {

bool is_text(Json const& entry, char const* key, std::string_view value)
{
    auto const member = entry.find(key);
    return member != entry.end() && member->is_string() && member->get_ref<std::string const&>() == value;
}

bool holds_turn(std::vector<Json> const& entries, std::string_view thread_id, std::string_view turn_id)
{
    return std::ranges::any_of(entries, [&](Json const& entry) {
        return entry.is_object() && is_text(entry, "turn_id", turn_id) && is_text(entry, "thread_id", thread_id);
    });
}

}  // namespace

std::vector<Json> load_turn_failures(fs::path const& folder)
{
    auto const file = read_json_object_file(folder / kTurnFailuresFileName);
    if (!file)
        return {};
    auto const turns = file->find("turns");
    if (turns == file->end() || !turns->is_array())
        return {};
    return turns->get<std::vector<Json>>();
}

Result<void> record_turn_failure(fs::path const& folder, std::string_view thread_id, std::string_view turn_id,
                                 std::string_view code)
{
    ZOLK_TRY(create_private_dirs(folder));
    fs::path const file = folder / kTurnFailuresFileName;
    // Two turns failing at once would otherwise each write the list without the other's entry.
    ZOLK_TRY_ASSIGN(auto const lock, StateFileLock::acquire(file));

    auto entries = load_turn_failures(folder);
    if (holds_turn(entries, thread_id, turn_id))
        return {};
    Json entry = Json::object();
    entry["code"] = std::string(code);
    entry["thread_id"] = std::string(thread_id);
    entry["turn_id"] = std::string(turn_id);
    entries.push_back(std::move(entry));
    if (entries.size() > kMaxTurnFailures)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(kMaxTurnFailures));

    Json document = Json::object();
    document["turns"] = std::move(entries);
    return write_file_atomically(file, compact_json(document), TempName::StemUuid);
}

}  // namespace zolk::turn_failures
