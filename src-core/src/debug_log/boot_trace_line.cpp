#include "debug_log/boot_trace_line.hpp"

#include "debug_log/debug_log.hpp"
#include "foundation/boot_trace.hpp"
#include "foundation/json.hpp"
#include "platform/process_age.hpp"

namespace zolk::debug_log {

namespace {

// The milliseconds between the operating system's creation of the process and the trace's own start (the loading
// of the program before its first static object); 0 when the process's age cannot be read.
std::int64_t loaded_ms()
{
    auto const age = platform::process_age_ms();
    if (!age)
        return 0;
    std::int64_t const loaded = *age - boot_trace_elapsed_ms();
    return loaded > 0 ? loaded : 0;
}

}  // namespace

void boot_trace_finish(std::filesystem::path const& base, std::string_view phase, Clock const& clock)
{
    auto const phases = finish_boot_trace(phase);
    if (!phases)
        return;
    std::int64_t const loaded = loaded_ms();
    try {
        Json by_name = Json::object();
        for (auto const& recorded : *phases)
            by_name[recorded.name] = loaded + recorded.at_ms;
        Json line = Json::object();
        line["source"] = "core";
        line["event"] = "boot";
        line["level"] = "info";
        line["ms"] = phases->empty() ? 0 : loaded + phases->back().at_ms;
        line["loaded_ms"] = loaded;
        line["phases"] = std::move(by_name);
        append_debug_log(base, std::move(line), clock);
    } catch (std::exception const&) {
        // Like every log write, a line that cannot be built is lost silently.
    }
}

}  // namespace zolk::debug_log
