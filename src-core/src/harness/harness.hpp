// Harness: the per-profile engine broker. It holds everything the program knows about its engine between and
// during engine connections: its configuration (the runtime folders, settings, clock and executor), the engine
// connection (engine_connection.hpp: the program, the writer of the live connection, the running process and the
// requests waiting for answers), the connection state and its operations, the journal persistence
// (journal_persistence.hpp) with the tables restored from the journal, and the numbered event log and its broadcast.
//
// Shared by reference counting: the service, the connection's reader task and request handlers hold it; the
// journal persistence thread holds it only weakly. Its parts own their state and locks, each lock ranked in
// foundation/lock_order.hpp: the engine connection, the journal persistence, the event log, the thread registry, the
// operations, the quiet turns, the accounts, the models, the turn records and the attached tools. Only the async
// locks (connect, writer, child, dispatch, login, approval answers) are held across waits. The configuration is fixed
// when the harness is built and read without a lock. The rest of the core uses the module's free functions.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "async/async_mutex.hpp"
#include "async/broadcast.hpp"
#include "async/one_shot.hpp"
#include "engine_state/engine_state.hpp"
#include "foundation/clock.hpp"
#include "foundation/guarded.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "engines/engine_identity.hpp"
#include "engines/engine_program.hpp"
#include "harness/accounts/accounts.hpp"
#include "harness/threads/attached_tools.hpp"
#include "harness/connection/engine_connection.hpp"
#include "harness/journal/event_log.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/accounts/models.hpp"
#include "harness/turns/operations.hpp"
#include "harness/connection/quiet_turns.hpp"
#include "harness/threads/thread_registry.hpp"
#include "harness/turns/turn_records.hpp"
#include "usage/usage_recorder.hpp"

namespace zolk::journal_store {
class JournalStore;
}

namespace zolk::harness {

// Every wait of the harness, in one place so tests can shorten them.
struct HarnessSettings {
    std::chrono::milliseconds request_timeout{25'000};  // an engine request's answer
    std::chrono::milliseconds persist_interval{750};    // the deferred journal writer's round
    std::chrono::milliseconds adapter_grace{3'000};     // an adapter engine's own exit after its input closes
    std::chrono::milliseconds quiet_after{90'000};      // a running turn's silence before it is shown as quiet
    std::chrono::milliseconds quiet_check{5'000};       // the quiet watch's round
    std::chrono::milliseconds interrupt_settle_delay{250};  // between the settle passes after an interrupt

    // Sign-in: the engine vendor's sign-in host that every verification address must carry, and the program that
    // opens the verification page in the person's browser (tests point it at a recording script).
    std::string sign_in_host{"auth.openai.com"};
    std::string browser_opener{"xdg-open"};
};

struct HarnessOptions {
    std::filesystem::path data_root;  // the folder that holds .zolk-runtime
    engines::CodexRuntime codex_runtime;
    boost::asio::any_io_executor executor;  // where the connection's tasks run
    HarnessSettings settings{};
    Clock const* clock = nullptr;  // the system clock when none is given
    // The program's own environment ("NAME=VALUE"), handed to adapter engines; the process's when empty.
    std::vector<std::string> own_environment{};
};

class Harness : public std::enable_shared_from_this<Harness> {
public:
    // Builds the harness: runtime folders inside the data root, path checks, the journal loaded and repaired.
    // Errors: io_error, workspace_denied, journal_recovery_required.
    [[nodiscard]] static Result<std::shared_ptr<Harness>> create(HarnessOptions options);

    Harness(Harness const&) = delete;
    Harness& operator=(Harness const&) = delete;
    ~Harness();

    // --- Configuration, fixed when the harness is built. ---
    [[nodiscard]] std::filesystem::path const& root() const { return m_root; }          // the data root, canonical
    [[nodiscard]] std::filesystem::path const& core_dir() const { return m_core_dir; }  // root/.zolk-runtime/core
    [[nodiscard]] engines::CodexRuntime const& codex_runtime() const { return m_codex_runtime; }
    [[nodiscard]] HarnessSettings const& settings() const { return m_settings; }
    [[nodiscard]] Clock const& clock() const { return m_clock; }
    // Where the connection's tasks run.
    [[nodiscard]] boost::asio::any_io_executor const& executor() const { return m_executor; }
    // The program's own environment ("NAME=VALUE"), handed to adapter engines.
    [[nodiscard]] std::vector<std::string> const& own_environment() const { return m_own_environment; }
    // Turns, token counts and rate-limit readings, queued to `usage.sqlite3` of the core state folder.
    [[nodiscard]] usage::UsageRecorder& usage() { return m_usage; }

    // The engine program, the live connection's writer and process, and the requests waiting for answers.
    [[nodiscard]] EngineConnection& connection() { return m_connection; }
    // The journal store, its writes and the persistence thread.
    [[nodiscard]] JournalPersistence& journal() { return m_journal; }

    // The numbered event log and its feed.
    [[nodiscard]] EventLog& events() { return m_events; }
    // The profile's threads, their native subagents, the callback signals and the threads resumed lately.
    [[nodiscard]] ThreadRegistry& threads() { return m_threads; }
    // The engine state, its operations and the cut operations of the last run.
    [[nodiscard]] Operations& operations() { return m_operations; }
    // The running turns watched for a long silence.
    [[nodiscard]] QuietTurns& quiet_turns() { return m_quiet_turns; }
    // The account epoch, the apps revision and the sign-in records.
    [[nodiscard]] Accounts& accounts() { return m_accounts; }
    // The model defaults records, the models the engine reported and the next turns' choices.
    [[nodiscard]] Models& models() { return m_models; }
    // The reported background tasks, the native goals, the recent steers and the approval answer lock.
    [[nodiscard]] TurnRecords& turn_records() { return m_turn_records; }
    // The chat's tool servers, attached by the service and held weakly.
    [[nodiscard]] AttachedTools& attached_tools() { return m_attached_tools; }

private:
    Harness(HarnessOptions& options, std::filesystem::path root, std::filesystem::path core_dir, Clock const& clock,
            engines::EngineProgram program, Json capabilities, std::unique_ptr<journal_store::JournalStore> journal_store);

    std::filesystem::path const m_root;
    std::filesystem::path const m_core_dir;
    engines::CodexRuntime const m_codex_runtime;
    HarnessSettings const m_settings;
    Clock const& m_clock;
    boost::asio::any_io_executor const m_executor;
    std::vector<std::string> const m_own_environment;
    usage::UsageRecorder m_usage;

    EngineConnection m_connection;
    EventLog m_events;
    ThreadRegistry m_threads;
    Operations m_operations;
    QuietTurns m_quiet_turns;
    Accounts m_accounts;
    Models m_models;
    TurnRecords m_turn_records;
    AttachedTools m_attached_tools;

    // Last: its persistence thread is stopped and joined first.
    JournalPersistence m_journal;
};

// Puts the journal's operations into the state: an operation that was sending, in progress or being
// interrupted becomes uncertain (nobody knows whether the engine acted on it, and it is never resent).
void load_journal_operations(engine_state::EngineState& state, std::vector<engine_state::Operation> operations);

// Resets the state for a new connection and answers its fresh generation. Call with the state locked.
[[nodiscard]] engine_state::ConnectionId new_connection_generation(engine_state::EngineState& state);

}  // namespace zolk::harness
