#include "harness/threads/warm_resume.hpp"

#include <array>
#include <utility>

#include "foundation/file_time.hpp"
#include "foundation/sha256.hpp"
#include "harness/connection/connect_engine.hpp"
#include "harness/harness.hpp"
#include "harness/threads/thread_resume.hpp"

namespace zolk::harness {

namespace {

// The settings files whose change must reach the engine, in the order of the stamp.
constexpr std::array<std::string_view, 4> kSettingsFiles{"mcp-servers.json", "model-settings.json", "engine.json",
                                                         "model-plan.json"};

bool reports_context_lost(Json const& answer)
{
    auto const kept = answer.is_object() ? answer.find("contextKept") : answer.end();
    return answer.is_object() && kept != answer.end() && kept->is_boolean() && !kept->get<bool>();
}

}  // namespace

Json hot_thread_answer() { return Json{{"contextKept", true}, {"hot", true}}; }

std::uint64_t file_modified_ms(std::filesystem::path const& root, std::string_view file_name)
{
    return static_cast<std::uint64_t>(file_mtime_ms(root / ".zolk-runtime" / "core" / file_name));
}

std::string resume_stamp(Harness& harness, std::string_view instructions)
{
    auto state = harness.operations().lock();
    std::string stamp = state->connection.text();
    stamp += '|';
    stamp += sha256_hex(instructions);
    for (auto file : kSettingsFiles) {
        stamp += '|';
        stamp += std::to_string(file_modified_ms(harness.root(), file));
    }
    return stamp;
}

boost::asio::awaitable<Result<Json>> ensure_thread_resumed(std::shared_ptr<Harness> harness, std::string thread_id,
                                                           std::string instructions)
{
    auto connected = co_await connect_engine(harness);
    ZOLK_CO_TRY(connected);

    auto const stamp = resume_stamp(*harness, instructions);
    if (harness->threads().touch_hot_thread(thread_id, stamp, std::chrono::steady_clock::now(), kWarmWindow))
        co_return hot_thread_answer();

    auto answer = co_await resume_thread(harness, thread_id, instructions);
    ZOLK_CO_TRY(answer);
    // The stamp is taken anew: the resume may have reconnected the engine.
    if (reports_context_lost(*answer))
        harness->threads().forget_hot_thread(thread_id);
    else
        harness->threads().put_hot_thread(thread_id, HotThread{resume_stamp(*harness, instructions),
                                                               std::chrono::steady_clock::now()});
    co_return std::move(*answer);
}

}  // namespace zolk::harness
