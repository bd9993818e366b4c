#include "debug_log/boot_trace_line.hpp"

#include "debug_log/debug_log.hpp"
#include "foundation/boot_trace.hpp"
#include "foundation/json.hpp"

namespace zolk::debug_log {

namespace {

// The milliseconds between the operating system's creation of the process and the trace's own clock start. The
// core reads no process creation time, so its phase times count from the program's own start.
constexpr std::int64_t kLoadedMs = 0;

}  // namespace

void boot_trace_finish(std::filesystem::path const& base, std::string_view phase, Clock const& clock)
{
    auto const phases = finish_boot_trace(phase);
    if (!phases)
        return;
    try {
        Json by_name = Json::object();
        for (auto const& recorded : *phases)
            by_name[recorded.name] = kLoadedMs + recorded.at_ms;
        Json line = Json::object();
        line["source"] = "core";
        line["event"] = "boot";
        line["level"] = "info";
        line["ms"] = phases->empty() ? 0 : kLoadedMs + phases->back().at_ms;
        line["loaded_ms"] = kLoadedMs;
        line["phases"] = std::move(by_name);
        append_debug_log(base, std::move(line), clock);
    } catch (std::exception const&) {
        // Like every log write, a line that cannot be built is lost silently.
    }
}

}  // namespace zolk::debug_log
