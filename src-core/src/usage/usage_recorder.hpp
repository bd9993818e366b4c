// The usage recorder: what the engine harness records of its engine's turns, token counts and rate-limit
// readings into `usage.sqlite3` of the core state folder. Recording never waits for the disk and never fails its
// caller: each operation builds a job with its own copies and queues it to one writer thread ("zolk-usage"),
// started by the first recording, which opens the database at its first job and runs the jobs in order. A job
// that cannot run (the database does not open) is dropped; the next job tries the database again.
//
// Thread-safe: the harness's handlers call it from any thread. Destroying the recorder lets the queued jobs run
// and then stops the writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/json.hpp"

namespace zolk::usage {

class UsageRecorder {
public:
    // Touches no file and starts no thread.
    explicit UsageRecorder(std::filesystem::path const& core_dir);
    UsageRecorder(UsageRecorder const&) = delete;
    UsageRecorder& operator=(UsageRecorder const&) = delete;
    ~UsageRecorder();

    // The start of a turn: its row, started now; turns older than the retention are pruned.
    void record_turn_started(std::string_view engine, std::string_view thread_id, std::string_view turn_id);
    // The end of a turn with the engine's status text (cut to 20 characters; empty when the engine gave none).
    // Ends the turn's running token count.
    void record_turn_completed(std::string_view engine, std::string_view thread_id, std::string_view turn_id,
                               std::string_view status);
    // The account and model a turn was started with: fills only what the turn's row does not hold yet (the
    // account cut to 80 characters, the model to 100).
    void record_turn_usage(std::string_view engine, std::string_view thread_id, std::string_view turn_id,
                           std::optional<std::string_view> account, std::optional<std::string_view> model);
    // A "thread/tokenUsage/updated" reading: an adapter's own per-turn report under `zolk` is stored as given;
    // otherwise the latest call's counts under `tokenUsage.last` are added to the turn's running count, which is
    // stored whole. A reading with neither is dropped.
    void record_token_usage(std::string_view engine, std::string_view thread_id, std::string_view turn_id,
                            Json const& params);
    // One rate-limit window of an account: the used fraction (0 to 1) and the reset time when known.
    void record_limit_reading(std::string_view engine, std::string_view account, std::string_view window,
                              double used, std::optional<std::int64_t> resets_at);
    // The developer instructions a thread was started or resumed with: their size and the hashes of their long
    // lines replace the thread's earlier registration.
    void track_thread(std::string_view thread_id, std::string_view instructions);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zolk::usage
