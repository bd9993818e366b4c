#include "dictation/voice_feature.hpp"

#include "foundation/json.hpp"
#include "foundation/json_state_file.hpp"

namespace zolk::dictation {

bool voice_feature_on(std::filesystem::path const& core_dir)
{
    auto const parsed = read_json_object_file(core_dir / "voice" / "feature.json");
    if (!parsed)
        return false;
    Json const& on = json_member(*parsed, "on");
    return on.is_boolean() && on.get<bool>();
}

}  // namespace zolk::dictation
