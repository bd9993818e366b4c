#include "harness/harness.hpp"

#include <system_error>

#include "engine_state/engine_state_errors.hpp"
#include "harness/connection/engine_io.hpp"
#include "harness/journal/journal_persistence.hpp"
#include "harness/journal/journal_records.hpp"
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
                 engines::EngineProgram engine_program, Json capabilities,
                 std::unique_ptr<journal_store::JournalStore> journal_store)
    : m_root(std::move(root_path)), m_core_dir(std::move(core)), m_codex_runtime(options.codex_runtime),
      m_settings(options.settings), m_clock(harness_clock), m_executor(options.executor),
      m_own_environment(options.own_environment.empty() ? process::current_environment()
                                                         : std::move(options.own_environment)),
      m_usage(m_core_dir), m_connection(std::move(engine_program), std::move(capabilities)),
      m_events(m_clock, [this] { mark_journal_dirty(*this); }), m_journal(std::move(journal_store), m_settings.persist_interval)
{
}

Harness::~Harness() = default;

Result<std::shared_ptr<Harness>> Harness::create(HarnessOptions options)
{
    std::error_code ec;
    auto root = fs::canonical(options.data_root, ec);
    if (ec)
        return std::unexpected(io_error());
    auto const engine = engines::read_engine_choice(root);
    ZOLK_TRY_ASSIGN(auto engine_program, engines::resolve_engine_program(engine, options.codex_runtime));

    fs::path const core_relative = fs::path(".zolk-runtime") / "core";
    ZOLK_TRY_ASSIGN(auto core, path_guard::create_dirs_in_root(root, core_relative));
    for (auto folder : kEngineFolders)
        ZOLK_TRY(path_guard::create_dirs_in_root(root, core_relative / folder));
    ZOLK_TRY(path_guard::create_dirs_in_root(root, fs::path("workspaces") / "_runtime"));
    for (auto file : kCheckedFiles)
        ZOLK_TRY(path_guard::check_path_in_root(root, core.path / file));

    EngineState state = engine_state::new_engine_state();
    OperationKeys cut;
    auto opened = journal_store::open_journal_store(core.path, is_acceptable_journal);
    if (!opened)
        return std::unexpected(engine_state::journal_recovery_required());

    Clock const& clock = options.clock ? *options.clock : system_clock();
    auto harness = std::shared_ptr<Harness>(new Harness(options, root, core.path, clock, std::move(engine_program),
                                                        engines::declared_engine_capabilities(engine),
                                                        std::move(opened->store)));

    if (opened->journal) {
        auto read = read_journal(*opened->journal);
        if (!read)
            return std::unexpected(engine_state::journal_recovery_required());
        ZOLK_TRY_ASSIGN(auto journal, validate_journal(std::move(*read)));
        cut = engine_state::open_operation_keys(journal.operations);
        load_journal_operations(state, std::move(journal.operations));
        state.recovery_required = journal.recovery_required;
        harness->m_threads.restore(std::move(journal.threads), subagent_records(journal.subagents),
                                   std::move(journal.callback_signals));
        harness->models().restore_defaults(std::move(journal.model_defaults));
        harness->m_events.restore(std::move(journal.events), journal.next_event);
    }
    harness->operations().restore(std::move(state), std::move(cut));
    return harness;
}

}  // namespace zolk::harness
