// Harness: the per-profile engine broker. It holds everything the program knows about its engine between and
// during engine connections: the runtime folders, the program it starts, the connection state and its
// operations, the writer of the live connection and the running process, the requests waiting for answers, the
// journal with the tables restored from it, the numbered event log and its broadcast, and the capability record.
//
// Shared by reference counting: the service, the connection's reader task and request handlers hold it; the
// journal persistence thread holds it only weakly. The members are the module's shared record: each table has
// its own short lock (Guarded), taken alone and never across a wait; only the async locks (connect, writer,
// child, dispatch) are held across waits. The rest of the core uses the module's free functions.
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
#include "engine_quiet/quiet_tracker.hpp"
#include "engine_state/engine_state.hpp"
#include "foundation/clock.hpp"
#include "foundation/guarded.hpp"
#include "foundation/json.hpp"
#include "foundation/result.hpp"
#include "harness/engine_identity.hpp"
#include "harness/engine_program.hpp"
#include "harness/event_log.hpp"
#include "harness/thread_registry.hpp"
#include "harness/login_records.hpp"
#include "model_defaults/model_choice.hpp"
#include "process/child_process.hpp"
#include "usage/usage_recorder.hpp"

namespace zolk::journal_store {
class JournalStore;
}

namespace zolk::chat_tools {
class ChatTools;
}
namespace zolk::browser_tools_mcp {
class BrowserToolsEndpoint;
}

namespace zolk::harness {

// A thread resumed lately: the resume stamp it was resumed under and when (monotonic).
struct HotThread {
    std::string stamp;
    std::chrono::steady_clock::time_point last_resumed;
};

// The client message ids of recent steers: `ids` for the lookup, `order` oldest first for forgetting the oldest
// when the bound is passed. Both hold the same ids.
struct SteerMessageIds {
    std::set<std::string, std::less<>> ids;
    std::deque<std::string> order;
};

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
    CodexRuntime codex_runtime;
    boost::asio::any_io_executor executor;  // where the connection's tasks run
    HarnessSettings settings{};
    Clock const* clock = nullptr;  // the system clock when none is given
    // The program's own environment ("NAME=VALUE"), handed to adapter engines; the process's when empty.
    std::vector<std::string> own_environment{};
};

// What a waiting request receives: the engine's whole answer object, or the error of a bad frame.
using RequestAnswer = std::variant<Json, CoreError>;

struct PendingRequest {
    engine_state::ConnectionId generation;
    async::OneShot<RequestAnswer>::Sender answer;
};

// The write end of the live engine's standard input (defined with the connection's I/O).
class EngineWriter;

class Harness : public std::enable_shared_from_this<Harness> {
public:
    // Builds the harness: runtime folders inside the data root, path checks, the journal loaded and repaired.
    // Errors: io_error, workspace_denied, journal_recovery_required.
    [[nodiscard]] static Result<std::shared_ptr<Harness>> create(HarnessOptions options);

    Harness(Harness const&) = delete;
    Harness& operator=(Harness const&) = delete;
    ~Harness();

    // Paths, settings and program.
    std::filesystem::path const root;      // the data root, canonical
    std::filesystem::path const core_dir;  // root/.zolk-runtime/core
    CodexRuntime const codex_runtime;
    HarnessSettings const settings;
    Clock const& clock;
    boost::asio::any_io_executor const executor;
    std::vector<std::string> const own_environment;
    Guarded<EngineProgram> program;
    Guarded<Json> capabilities;
    Guarded<std::optional<std::string>> web_search_mode;

    // The engine connection.
    Guarded<engine_state::EngineState> state;
    async::AsyncMutex connect_lock;  // one connect (and handshake) at a time
    async::AsyncMutex writer_lock;   // guards `writer`; held across one whole frame write
    std::unique_ptr<EngineWriter> writer;
    async::AsyncMutex child_lock;  // guards `child`; held across waits for the process
    std::optional<process::ChildProcess> child;
    Guarded<std::map<std::uint64_t, PendingRequest>> pending_requests;
    std::atomic<std::uint64_t> next_request_id{1};
    async::AsyncMutex dispatch_lock;  // held while one engine message is handled

    // The journal and the tables restored from it.
    std::unique_ptr<journal_store::JournalStore> journal_store;
    std::mutex journal_lock;  // serialises persists
    std::atomic<std::uint64_t> journal_revision{0};
    std::atomic<bool> journal_dirty{false};
    Guarded<std::map<std::string, Json, std::less<>>> model_defaults;
    Guarded<std::set<std::string, std::less<>>> cut_operations;  // open when the program last stopped

    // Per-turn state kept by the dispatcher.
    std::atomic<std::uint64_t> account_epoch{0};
    std::atomic<std::uint64_t> apps_revision{0};
    Guarded<std::map<std::string, Json, std::less<>>> background_tasks;  // by thread id

    // Read and written by the notification handlers (turns, goals, sign-in, usage).
    // Threads whose goal the goals subsystem mirrored to the engine as a native goal.
    Guarded<std::set<std::string, std::less<>>> goal_threads;
    // The sign-in in progress; in memory only, empty when the harness is built.
    Guarded<std::optional<LoginCeremony>> login_ceremony;
    Guarded<LoginStartMarker> login_start_marker;
    Guarded<std::vector<EarlyLoginCompletion>> early_login_completions;  // at most kMaxEarlyLoginCompletions
    // Turns, token counts and rate-limit readings, queued to `usage.sqlite3` of the core state folder.
    usage::UsageRecorder usage_writer{core_dir};

    // Sign-in operations. `login_lock` is held for the whole of a login start and of the two login cancels, so
    // they run one at a time; `login_browser_state` is the outcome of the last opening of the verification page
    // (in memory only; readers match it against the pending login).
    async::AsyncMutex login_lock;
    Guarded<std::optional<LoginBrowserState>> login_browser_state;

    // Models per engine thread, in memory only. The model the engine reported in its last thread/start or
    // thread/resume answer, and the choice the turn preparation set for the thread's next turn.
    Guarded<std::map<std::string, std::string, std::less<>>> engine_thread_models;
    Guarded<std::map<std::string, model_defaults::Choice, std::less<>>> thread_model_choices;

    // --- Engine quiet detection. ---
    // The running turns watched for a long silence, by thread id. Its lock comes before the state lock and the
    // event log's lock whenever they are held together.
    Guarded<engine_quiet::QuietMap> quiet_turns;

    // --- Thread start and resume. ---
    // Threads resumed lately, by thread id, in memory only: a thread whose stamp is unchanged and that was resumed
    // within the warm window is not resumed again.
    Guarded<std::map<std::string, HotThread, std::less<>>> hot_threads;
    // The chat's tool servers, attached by the service and held weakly (see attached_tools.hpp).
    Guarded<std::weak_ptr<chat_tools::ChatTools>> attached_chat_tools_handle;
    Guarded<std::weak_ptr<browser_tools_mcp::BrowserToolsEndpoint>> attached_browser_tools_endpoint;

    // --- Steering. ---
    // Client message ids of the steers being sent or accepted, shared by all threads; in memory only, at most
    // 2000, the oldest forgotten first (see steer_interrupt.hpp).
    Guarded<SteerMessageIds> steer_message_ids;

    // --- Approval answers. ---
    // Held by one answer to an engine approval request from before its lookup until its answer was written or
    // refused, so answers run one at a time.
    async::AsyncMutex approval_answer_lock;

    // --- Turn state. ---
    // Keys of the cut operations that the service start settled as interrupted; in memory only, grows during a run.
    // Its lock comes after the state lock when both are held.
    Guarded<std::set<std::string, std::less<>>> settled_cut_operations;

    // Starts the deferred journal writer once; later calls do nothing.
    void start_persistence_thread();

    // The numbered event log and its feed.
    [[nodiscard]] EventLog& events() { return m_events; }
    // The profile's threads, their native subagents and the callback signals.
    [[nodiscard]] ThreadRegistry& threads() { return m_threads; }

private:
    Harness(HarnessOptions& options, std::filesystem::path root, std::filesystem::path core_dir, Clock const& clock,
            EngineProgram program);

    EventLog m_events;
    ThreadRegistry m_threads;

    std::once_flag m_persistence_started;
    std::jthread m_persistence_thread;  // last: stopped and joined first
};

// Puts the journal's operations into the state: an operation that was sending, in progress or being
// interrupted becomes uncertain (nobody knows whether the engine acted on it, and it is never resent).
void load_journal_operations(engine_state::EngineState& state, std::vector<engine_state::Operation> operations);

// Resets the state for a new connection and answers its fresh generation. Call with the state locked.
[[nodiscard]] engine_state::ConnectionId new_connection_generation(engine_state::EngineState& state);

}  // namespace zolk::harness
