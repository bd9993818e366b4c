// What the subagent callback loop and its delivery use of the service that owns them: the stores, the harness and
// the update gate it holds, its sync lock, its engine-event sync, the identity that turns started without the person
// work for, and the chat instructions it writes. The service implements this; the loop holds it only weakly.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app_store/forward.hpp"
#include "async/async_mutex.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "subagent_callbacks/forward.hpp"

namespace zolk::harness {
class Harness;
}
namespace zolk::update {
struct UpdateGate;
}

namespace zolk::subagent_callbacks_service {

// For whom a turn that no person started works: the profile, and a key of the signed-in engine account.
struct ScheduleIdentity {
    std::string profile_id;
    std::string account_key;
};

class CallbackService {
public:
    virtual ~CallbackService() = default;

    [[nodiscard]] virtual app_store::AppStore& app_store() = 0;
    [[nodiscard]] virtual subagent_callbacks::SubagentCallbackStore& callback_store() = 0;
    [[nodiscard]] virtual std::shared_ptr<harness::Harness> harness() = 0;
    [[nodiscard]] virtual update::UpdateGate& update_gate() = 0;

    // The service's sync lock, waited for at most 1.5 seconds; nothing when the time ran out. Held until the guard
    // goes, so no scheduled task, routine run or timeline read runs meanwhile.
    [[nodiscard]] virtual boost::asio::awaitable<std::optional<async::AsyncMutex::Guard>> wait_service_signal() = 0;
    // Folds the harness's buffered engine events into the application store, on the blocking pool (it holds
    // SQLite for the whole batch). Errors: the store's.
    [[nodiscard]] virtual boost::asio::awaitable<Result<void>> sync_engine_events() = 0;
    // The profile and the signed-in account's key. Errors: auth_required, schedule_identity_unavailable, and those
    // of the store, the sign-in file read and the engine request.
    [[nodiscard]] virtual boost::asio::awaitable<Result<ScheduleIdentity>> schedule_identity() = 0;
    // The developer instructions of the chat (its stored record), by the chat's kind.
    [[nodiscard]] virtual Result<std::string> build_chat_instructions(Json const& chat) = 0;
};

}  // namespace zolk::subagent_callbacks_service
