// The model picked for each onboarding introduction turn, keyed by the turn's operation id. The onboarding adds an
// entry when the introduction turn starts and removes it when the turn ends; turn preparation looks the turn up to
// send it on that model. One registry serves the whole process, as the introduction does.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/guarded.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::onboarding {

class IntroModelRegistry {
public:
    // Sets the choice of the turn, replacing an earlier one.
    void put(std::string operation_id, model_defaults::Choice choice);
    // Forgets the turn; an unknown one changes nothing.
    void remove(std::string_view operation_id);
    // A copy of the turn's choice, if one is set.
    [[nodiscard]] std::optional<model_defaults::Choice> find(std::string_view operation_id);

private:
    Guarded<std::map<std::string, model_defaults::Choice, std::less<>>> m_entries;
};

// The process's registry. Tests that fill it remove their entries again.
[[nodiscard]] IntroModelRegistry& intro_model_registry();

}  // namespace zolk::onboarding
