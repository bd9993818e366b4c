#include "harness/threads/thread_read.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/state_file.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/connection/engine_queries.hpp"
#include "harness/connection/engine_request.hpp"
#include "harness/harness.hpp"
#include "harness/harness_errors.hpp"
#include "harness/turns/turn_state.hpp"
#include "native_history/thread_read.hpp"
#include "tool_steps/thread_items.hpp"
#include "tool_steps/thread_tool_items.hpp"
#include "tool_steps/tool_step_reader.hpp"

namespace zolk::harness {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kToolImageIdMaxChars = 100;

bool is_text(Json const& value, std::string_view text)
{
    return value.is_string() && value.get_ref<std::string const&>() == text;
}

bool is_tool_image_id(std::string_view id)
{
    return !id.empty() && id.size() <= kToolImageIdMaxChars && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The images the program stored for a thread's items, by item id: the top-level object of
// `tool-images/<id>/items.json` below `base`. A bad id, a missing or unreadable file, or content that is no
// object gives the empty object.
Json read_tool_image_items(fs::path const& base, std::string_view id)
{
    if (!is_tool_image_id(id))
        return Json::object();
    auto const bytes = read_file_if_present(base / "tool-images" / std::string(id) / "items.json");
    if (!bytes || !*bytes)
        return Json::object();
    auto parsed = parse_json(**bytes);
    if (!parsed || !parsed->is_object())
        return Json::object();
    return std::move(*parsed);
}

// Path components without the empty ones that repeated or trailing separators leave.
std::vector<fs::path> path_components(fs::path const& path)
{
    std::vector<fs::path> parts;
    for (auto const& part : path) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

bool same_folder(fs::path const& a, fs::path const& b) { return path_components(a) == path_components(b); }

// Fills `images` of the items the stored tool image items name and that came without any.
void fill_item_images(Json& thread, Json const& images)
{
    tool_steps::for_each_turn_item(thread, [&images](tool_steps::TurnItem const& at) {
        Json const& id = json_member(at.item, "id");
        if (!id.is_string() || !json_member(at.item, "images").is_null())
            return;
        auto const stored = images.find(id.get_ref<std::string const&>());
        if (stored != images.end())
            at.item["images"] = *stored;
    });
}

// The answer's `thread` object; anything else reads as an empty one.
Json thread_of(Json const& answer)
{
    Json const& thread = json_member(answer, "thread");
    return thread.is_object() ? thread : Json::object();
}

std::uint64_t turns_before(Json const& thread)
{
    Json const& value = json_member(thread, "turnsBefore");
    return value.is_number_unsigned() ? value.get<std::uint64_t>() : 0;
}

std::size_t turn_count(Json const& thread)
{
    Json const& turns = json_member(thread, "turns");
    return turns.is_array() ? turns.size() : 0;
}

bool first_turn_is(Json const& thread, std::string_view anchor)
{
    Json const& turns = json_member(thread, "turns");
    return turns.is_array() && !turns.empty() && is_text(json_member(turns.front(), "id"), anchor);
}

boost::asio::awaitable<Result<Json>> read_whole(Harness& harness, std::string const& thread_id)
{
    Json params{{"threadId", thread_id}, {"includeTurns", true}};
    co_return co_await engine_request(harness, "thread/read", std::move(params));
}

}  // namespace

Result<Json> convert_engine_thread(Harness& harness, std::string_view thread_id, std::string_view workspace_folder,
                                   Json const& thread)
{
    Json const& cwd = json_member(thread, "cwd");
    if (!cwd.is_string() || !is_text(json_member(thread, "id"), thread_id))
        return std::unexpected(thread_mismatch());
    std::error_code ec;
    fs::path folder = fs::canonical(fs::path(cwd.get_ref<std::string const&>()), ec);
    if (ec)
        folder = fs::path(cwd.get_ref<std::string const&>());
    if (!same_folder(folder, fs::path(workspace_folder)))
        return std::unexpected(thread_mismatch());

    fs::path const engine_home = harness.core_dir() / "codex";
    auto const steps = tool_steps::read_tool_steps(engine_home, thread_id);
    Json const images = read_tool_image_items(engine_home, thread_id);
    if (steps.empty() && images.empty()) {
        ZOLK_TRY_ASSIGN(auto history, native_history::convert_thread_read(thread));
        return std::move(history).to_json();
    }
    Json copy = thread;
    tool_steps::enrich_thread_tool_items(copy, steps);
    if (!images.empty())
        fill_item_images(copy, images);
    ZOLK_TRY_ASSIGN(auto history, native_history::convert_thread_read(copy));
    return std::move(history).to_json();
}

boost::asio::awaitable<Result<Json>> read_engine_thread(std::shared_ptr<Harness> harness, std::string thread_id,
                                                        std::uint64_t from_turn,
                                                        std::optional<std::string> anchor_turn_id)
{
    auto owner = check_thread_owner(*harness, thread_id);
    ZOLK_CO_TRY(owner);
    std::string const workspace_folder = std::move(*owner);

    auto connected = co_await connect_engine(harness);
    ZOLK_CO_TRY(connected);

    bool const paged = from_turn != 0 && anchor_turn_id && engine_name(*harness) != "codex";
    Result<Json> answer;
    if (paged) {
        Json params{{"threadId", thread_id}, {"includeTurns", true}, {"fromTurn", from_turn}};
        answer = co_await engine_request(*harness, "thread/read", std::move(params));
    } else {
        answer = co_await read_whole(*harness, thread_id);
    }
    ZOLK_CO_TRY(answer);
    Json thread = thread_of(*answer);
    std::uint64_t offset = turns_before(thread);
    if (paged && offset > 0 && !first_turn_is(thread, *anchor_turn_id)) {
        // The engine's thread changed under the caller: the position no longer names the anchor.
        auto whole = co_await read_whole(*harness, thread_id);
        ZOLK_CO_TRY(whole);
        thread = thread_of(*whole);
        offset = 0;
    }

    std::uint64_t const returned = turn_count(thread);
    auto converted = convert_engine_thread(*harness, thread_id, workspace_folder, thread);
    ZOLK_CO_TRY(converted);
    Json result = std::move(*converted);
    result["engine_turns"] = returned + offset;
    result["engine_from"] = offset;
    co_return result;
}

}  // namespace zolk::harness
