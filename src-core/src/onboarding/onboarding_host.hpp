// The host conversation that follows the onboarding introduction: the one row (id 1) of `zolk_onboarding_host` in
// app.sqlite3. The onboarding keeps its tables itself: every operation creates the missing ones on the store's
// connection, under the store's lock, before its own statements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_store/forward.hpp"
#include "foundation/result.hpp"

namespace zolk::onboarding {

struct OnboardingHost {
    // The introduction this conversation belongs to.
    std::string intro_operation;
    // "starting" or "running" while the conversation is active, then "done" or "failed".
    std::string state;
    // The current host turn's operation.
    std::optional<std::string> operation_id;
    // The chat the host turn runs in.
    std::optional<std::string> chat_id;
    std::optional<std::string> mode;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::string> error_code;
    std::int64_t started_ms = 0;
    std::optional<std::int64_t> finished_ms;
    bool questions_closed = false;
    bool skipped = false;
    // The host turn's own instructions, stored once they were built.
    std::optional<std::string> prompt;
};

// The host row, or nothing when no host conversation was begun. Errors: storage_busy, storage_error.
[[nodiscard]] Result<std::optional<OnboardingHost>> load_onboarding_host(app_store::AppStore& store);

}  // namespace zolk::onboarding
