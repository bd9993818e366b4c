// The skills library as the service holds it: the canonical root with the engine skills folder `codex/skills` and
// the folder `disabled-skills` of the core state folder. Also the process-wide count of skills work holding a
// root, which tells whether the program may stop or switch while skills are being written.
#pragma once

#include <filesystem>
#include <memory>

#include "foundation/result.hpp"

namespace zolk::skills {

struct SkillsLibrary {
    std::filesystem::path root;             // canonical
    std::filesystem::path engine_skills;    // core/codex/skills
    std::filesystem::path disabled_skills;  // core/disabled-skills
};

// Canonicalises `root` and creates the two folders inside it. Errors: io_error, workspace_denied.
[[nodiscard]] Result<std::unique_ptr<SkillsLibrary>> open_skills_library(std::filesystem::path const& root);

// Whether some skills work holds `root` (compared in canonical form) right now.
[[nodiscard]] bool skills_root_in_use(std::filesystem::path const& root);

// Held by skills work for as long as it works on the skills of one root.
class SkillsRootClaim {
public:
    explicit SkillsRootClaim(std::filesystem::path const& root);
    SkillsRootClaim(SkillsRootClaim const&) = delete;
    SkillsRootClaim& operator=(SkillsRootClaim const&) = delete;
    ~SkillsRootClaim();

private:
    std::filesystem::path m_root;  // canonical
};

}  // namespace zolk::skills
