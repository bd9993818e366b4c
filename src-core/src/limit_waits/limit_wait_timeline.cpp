#include "limit_waits/limit_wait_timeline.hpp"

namespace zolk::limit_waits {

// FIXME: turns parked for a usage limit come with the limit waits; until then none is kept, so the timeline stays
// as it is.
Result<void> add_limit_wait_timeline_items(std::filesystem::path const& /*core_dir*/, Json& /*chat*/)
{
    return {};
}

}  // namespace zolk::limit_waits
