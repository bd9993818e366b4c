#include "dictation/voice_feature.hpp"

#include "foundation/json.hpp"
#include "foundation/state_file.hpp"

namespace zolk::dictation {

bool voice_feature_on(std::filesystem::path const& core_dir)
{
    auto const bytes = read_file_if_present(core_dir / "voice" / "feature.json");
    if (!bytes || !*bytes)
        return false;
    auto const parsed = parse_json(**bytes);
    if (!parsed || !parsed->is_object())
        return false;
    Json const& on = json_member(*parsed, "on");
    return on.is_boolean() && on.get<bool>();
}

}  // namespace zolk::dictation
