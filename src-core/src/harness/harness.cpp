#include "harness/harness.hpp"

#include <system_error>

#include "harness/engine_io.hpp"
#include "harness/journal_persistence.hpp"
#include "harness/journal_records.hpp"
#include "journal_store/journal_store.hpp"
#include "path_guard/create_dirs.hpp"
#include "path_guard/path_in_root.hpp"
#include "process/environment.hpp"

namespace zolk::harness {

namespace fs = std::filesystem;
using engine_state::ConnectionId;
using engine_state::EngineState;
using engine_state::Operation;
using engine_state::TurnState;

namespace {

// The engine's own folders inside the core state folder, in the order they are made.
constexpr std::string_view kEngineFolders[] = {"codex", "sqlite", "home", "appdata", "localappdata", "temp"};
// Files of the core state folder that must stay inside the data root: no link, no second hard link.
constexpr std::string_view kCheckedFiles[] = {"journal.json",     "journal.previous.json", "journal.tmp",
                                              "journal.sqlite3",  "codex/config.toml",     "codex/auth.json"};

CoreError journal_recovery_required() { return core_error_for_code("journal_recovery_required"); }

// The journal's subagent records (the journal's validity rules made sure that every one reads). Those that were
// running when the program stopped are of unknown status now.
subagents::SubagentTable subagent_records(std::map<std::string, Json, std::less<>> const& records)
{
    subagents::SubagentTable table;
    for (auto const& [id, value] : records) {
        auto record = subagents::subagent_from_json(value);
        if (!record)
            continue;
        if (subagents::subagent_status_is_live(*record))
            record->status = "unknown";
        table.insert_or_assign(id, std::move(*record));
    }
    return table;
}

}  // namespace

void load_journal_operations(EngineState& state, std::vector<Operation> operations)
{
    for (auto& operation : operations) {
        if (operation.state == TurnState::sending || operation.state == TurnState::in_progress ||
            operation.state == TurnState::interrupting)
            operation.state = TurnState::uncertain;
        auto key = operation.key;
        state.operations.insert_or_assign(std::move(key), std::move(operation));
    }
}

ConnectionId new_connection_generation(EngineState& state)
{
    engine_state::reset_engine_connection(state, state.connection);
    state.connection = ConnectionId::fresh();
    return state.connection;
}

Harness::Harness(HarnessOptions& options, fs::path root_path, fs::path core, Clock const& harness_clock,
                 EngineProgram engine_program)
    : root(std::move(root_path)), core_dir(std::move(core)), codex_runtime(options.codex_runtime),
      settings(options.settings), clock(harness_clock), executor(options.executor),
      own_environment(options.own_environment.empty() ? process::current_environment()
                                                       : std::move(options.own_environment)),
      m_events(clock, [this] { mark_journal_dirty(*this); })
{
    *program.lock() = std::move(engine_program);
}

Harness::~Harness()
{
    // The last holder may be the persistence thread itself, between two rounds: it cannot join itself.
    if (m_persistence_thread.joinable() && m_persistence_thread.get_id() == std::this_thread::get_id())
        m_persistence_thread.detach();
}

Result<std::shared_ptr<Harness>> Harness::create(HarnessOptions options)
{
    std::error_code ec;
    auto root = fs::canonical(options.data_root, ec);
    if (ec)
        return std::unexpected(io_error());
    auto const engine = read_engine_choice(root);
    ZOLK_TRY_ASSIGN(auto engine_program, resolve_engine_program(engine, options.codex_runtime));

    fs::path const core_relative = fs::path(".zolk-runtime") / "core";
    ZOLK_TRY_ASSIGN(auto core, path_guard::create_dirs_in_root(root, core_relative));
    for (auto folder : kEngineFolders)
        ZOLK_TRY(path_guard::create_dirs_in_root(root, core_relative / folder));
    ZOLK_TRY(path_guard::create_dirs_in_root(root, fs::path("workspaces") / "_runtime"));
    for (auto file : kCheckedFiles)
        ZOLK_TRY(path_guard::check_path_in_root(root, core.path / file));

    EngineState state = engine_state::new_engine_state();
    auto opened = journal_store::open_journal_store(core.path, is_acceptable_journal);
    if (!opened)
        return std::unexpected(journal_recovery_required());

    Clock const& clock = options.clock ? *options.clock : system_clock();
    auto harness = std::shared_ptr<Harness>(new Harness(options, root, core.path, clock, std::move(engine_program)));
    harness->journal_store = std::move(opened->store);
    *harness->capabilities.lock() = declared_engine_capabilities(engine);

    if (opened->journal) {
        auto read = read_journal(*opened->journal);
        if (!read)
            return std::unexpected(journal_recovery_required());
        ZOLK_TRY_ASSIGN(auto journal, validate_journal(std::move(*read)));
        *harness->cut_operations.lock() = engine_state::open_operation_keys(journal.operations);
        load_journal_operations(state, std::move(journal.operations));
        state.recovery_required = journal.recovery_required;
        harness->m_threads.restore(std::move(journal.threads), subagent_records(journal.subagents),
                                   std::move(journal.callback_signals));
        *harness->model_defaults.lock() = std::move(journal.model_defaults);
        harness->m_events.restore(std::move(journal.events), journal.next_event);
    }
    *harness->state.lock() = std::move(state);
    return harness;
}

}  // namespace zolk::harness
