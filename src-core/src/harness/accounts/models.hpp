// The harness's models per engine thread: the model defaults records (journaled, by thread id), the model the
// engine reported in its last thread/start or thread/resume answer, and the choice the turn preparation set for the
// thread's next turn (both in memory only). One lock (rank models) over the three tables; each method is one
// step under it. Used from any thread; never waits.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json.hpp"
#include "foundation/ranked_mutex.hpp"
#include "model_defaults/model_choice.hpp"

namespace zolk::harness {

// thread id -> model defaults record, as the journal holds it.
using ModelDefaultsMap = std::map<std::string, Json, std::less<>>;
using EngineThreadModels = std::map<std::string, std::string, std::less<>>;
using ThreadModelChoices = std::map<std::string, model_defaults::Choice, std::less<>>;

class Models {
public:
    Models() = default;
    Models(Models const&) = delete;
    Models& operator=(Models const&) = delete;

    // --- Model defaults records. ---

    // Replaces the records with the journal's.
    void restore_defaults(ModelDefaultsMap records);
    [[nodiscard]] ModelDefaultsMap defaults();
    [[nodiscard]] std::optional<Json> default_record(std::string_view thread_id);
    void put_default_record(std::string_view thread_id, Json record);
    // Runs `change` on the thread's record, if there is one, under the lock; answers what `change` answers
    // (whether it changed the record), false without a record.
    bool change_default_record(std::string_view thread_id, std::function<bool(Json&)> const& change);

    // --- Models the engine reported. ---

    void set_engine_model(std::string_view thread_id, std::string model);
    [[nodiscard]] std::optional<std::string> engine_model(std::string_view thread_id);
    [[nodiscard]] EngineThreadModels engine_models();

    // --- The next turn's choices. ---

    // Sets the thread's choice, or clears it when none is given.
    void set_choice(std::string_view thread_id, std::optional<model_defaults::Choice> choice);
    [[nodiscard]] std::optional<model_defaults::Choice> choice(std::string_view thread_id);
    [[nodiscard]] ThreadModelChoices choices();

private:
    struct Tables {
        ModelDefaultsMap defaults;
        EngineThreadModels engine_models;
        ThreadModelChoices choices;
    };

    RankedGuarded<Tables> m_tables{LockRank::models};
};

}  // namespace zolk::harness
