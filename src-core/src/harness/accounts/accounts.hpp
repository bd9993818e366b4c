// The harness's account side: the account epoch (bumped on every account change the engine reports, stamped on
// every harness event), the apps list revision, and the in-memory records of a sign-in in progress (login_records.hpp)
// under one lock (rank login_records, read together with the engine state, after the operations lock). The async
// login lock is held for the whole of a login start and of the two login cancels, so they run one at a time.
// Used from any thread; only the login lock is held across waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "async/async_mutex.hpp"
#include "engine_state/engine_state.hpp"
#include "foundation/ranked_mutex.hpp"
#include "harness/accounts/login_records.hpp"

namespace zolk::harness {

// Nothing of it is journaled: after a restart there is no sign-in in progress.
struct LoginRecords {
    std::optional<LoginCeremony> ceremony;  // the sign-in in progress
    LoginStartMarker start_marker;
    std::vector<EarlyLoginCompletion> early_completions;  // at most kMaxEarlyLoginCompletions
    // The outcome of the last opening of the verification page; readers match it against the pending login.
    std::optional<LoginBrowserState> browser_state;
};

class Accounts {
public:
    using Locked = RankedGuarded<LoginRecords>::Locked;

    Accounts() = default;
    Accounts(Accounts const&) = delete;
    Accounts& operator=(Accounts const&) = delete;

    [[nodiscard]] std::uint64_t epoch() const { return m_epoch.load(); }
    void note_account_changed() { m_epoch.fetch_add(1); }
    [[nodiscard]] std::uint64_t apps_revision() const { return m_apps_revision.load(); }
    void note_apps_changed() { m_apps_revision.fetch_add(1); }

    // The sign-in records under their lock, for a caller that reads and writes several of them in one step.
    [[nodiscard]] Locked login_records() { return m_login.lock(); }
    // The sign-in records of that connection go with it: its ceremony, its start marker and its early
    // completions. The browser state stays (readers match it).
    void forget_connection(engine_state::ConnectionId const& generation);

    [[nodiscard]] async::AsyncMutex& login_lock() { return m_login_lock; }

private:
    std::atomic<std::uint64_t> m_epoch{0};
    std::atomic<std::uint64_t> m_apps_revision{0};
    RankedGuarded<LoginRecords> m_login{LockRank::login_records};
    async::AsyncMutex m_login_lock;
};

}  // namespace zolk::harness
