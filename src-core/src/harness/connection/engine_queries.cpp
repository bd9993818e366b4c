#include "harness/connection/engine_queries.hpp"

#include "engines/engine_identity.hpp"
#include "harness/harness.hpp"

namespace zolk::harness {

std::string_view engine_name(Harness& harness)
{
    // The record only ever holds a known name; the fixed text outlives the lock.
    auto const name = engines::known_engine_name(harness.connection().engine());
    return name.value_or("codex");
}

Json engine_capabilities(Harness& harness) { return harness.connection().capabilities(); }

std::uint64_t engine_context_window(Harness& harness, std::optional<std::string_view> model)
{
    return engines::context_window_of(engine_capabilities(harness), model);
}

bool engine_supports_goals(Harness& harness)
{
    return json_string_member(harness.connection().capabilities(), "goals") == "native";
}

}  // namespace zolk::harness
