#include "usage/usage_recorder.hpp"

#include <pthread.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "foundation/clock.hpp"
#include "foundation/utf8.hpp"
#include "usage/thread_lines.hpp"
#include "usage/usage_database.hpp"

namespace zolk::usage {

namespace {

constexpr std::size_t kStatusMaxChars = 20;
constexpr std::size_t kAccountMaxChars = 80;
constexpr std::size_t kModelMaxChars = 100;

constexpr std::string_view kTurnPrune = "DELETE FROM usage_turns WHERE started_ms<?1";
constexpr std::string_view kTurnEnd = "UPDATE usage_turns SET ended_ms=?2,status=?3 WHERE turn_id=?1";
constexpr std::string_view kReportedTokens =
    "UPDATE usage_turns SET tokens=?2,calls=?3,first_context=?4,max_context=?5,window=?6,account=?7,model=?8,"
    "compactions=?9,last_context=?10 WHERE turn_id=?1";
constexpr std::string_view kTurnAccountModel =
    "UPDATE usage_turns SET account=COALESCE(account,?2),model=COALESCE(model,?3) WHERE turn_id=?1";
constexpr std::string_view kTrackThread =
    "INSERT OR REPLACE INTO usage_threads(thread_id,instructions_bytes,lines) VALUES(?1,?2,?3)";
constexpr std::string_view kCountedTokens =
    "UPDATE usage_turns SET tokens=?2,calls=?3,first_context=?4,max_context=?5,window=?6,last_context=?7 "
    "WHERE turn_id=?1";

// A job owns copies of all it needs; it gets the writer's connection.
using Job = std::function<void(sqlite::Database&)>;

// The running count of a turn whose tokens the writer counts itself (the Codex engine's turns).
struct TurnTally {
    std::optional<std::int64_t> first_context;
    std::int64_t input = 0;  // input not read from the cache
    std::int64_t output = 0;
    std::int64_t cache_read = 0;
    std::int64_t cache_write = 0;
    std::int64_t calls = 0;
    std::int64_t max_context = 0;
    std::int64_t last_context = 0;
};

// A token count: an integer as it is, any other number truncated toward zero and saturated (NaN is 0); a missing
// or non-numeric value is 0, and so is a negative result.
std::int64_t token_count(Json const& value)
{
    std::int64_t count = 0;
    if (auto const integer = json_signed_integer(value)) {
        count = *integer;
    } else if (value.is_number()) {
        double const number = std::trunc(value.get<double>());
        if (std::isnan(number))
            count = 0;
        else if (number >= 9.2233720368547758e18)
            count = std::numeric_limits<std::int64_t>::max();
        else if (number <= -9.2233720368547758e18)
            count = std::numeric_limits<std::int64_t>::min();
        else
            count = static_cast<std::int64_t>(number);
    }
    return std::max<std::int64_t>(count, 0);
}

std::optional<std::string> text_prefix(Json const& value, std::size_t max_chars)
{
    if (!value.is_string())
        return std::nullopt;
    return utf8_prefix(value.get_ref<std::string const&>(), max_chars);
}

}  // namespace

struct UsageRecorder::Impl {
    std::filesystem::path db_path;

    std::mutex tallies_lock;
    std::map<std::string, TurnTally, std::less<>> turn_tallies;

    // The writer slot and its queue, under one lock that is never held during database work.
    std::mutex queue_lock;
    std::condition_variable queue_ready;
    std::deque<Job> queue;
    bool closing = false;
    std::thread writer;

    void enqueue(Job job)
    {
        std::lock_guard lock(queue_lock);
        if (!writer.joinable()) {
            try {
                writer = std::thread([this] { writer_loop(); });
            } catch (std::system_error const&) {
                return;  // the job is lost; the next recording tries to start the writer again
            }
        }
        queue.push_back(std::move(job));
        queue_ready.notify_one();
    }

    void writer_loop()
    {
        pthread_setname_np(pthread_self(), "zolk-usage");
        std::optional<sqlite::Database> db;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(queue_lock);
                queue_ready.wait(lock, [this] { return closing || !queue.empty(); });
                if (queue.empty())
                    return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            if (!db) {
                auto opened = open_usage_db(db_path);
                if (!opened)
                    continue;  // dropped; the next job opens the database again
                db.emplace(std::move(*opened));
            }
            job(*db);
        }
    }
};

UsageRecorder::UsageRecorder(std::filesystem::path const& core_dir) : m_impl(std::make_unique<Impl>())
{
    m_impl->db_path = core_dir / kUsageDbFileName;
}

UsageRecorder::~UsageRecorder()
{
    {
        std::lock_guard lock(m_impl->queue_lock);
        m_impl->closing = true;
    }
    m_impl->queue_ready.notify_one();
    if (m_impl->writer.joinable())
        m_impl->writer.join();
}

void UsageRecorder::record_turn_started(std::string_view engine, std::string_view thread_id,
                                        std::string_view turn_id)
{
    m_impl->enqueue([engine = std::string(engine), thread = std::string(thread_id),
                     turn = std::string(turn_id)](sqlite::Database& db) {
        std::int64_t const now = now_unix_ms();
        if (insert_live_turn(db, turn, thread, engine, now))
            (void)db.execute(kTurnPrune, now - kTurnRetentionMs);
    });
}

void UsageRecorder::record_turn_completed(std::string_view engine, std::string_view thread_id,
                                          std::string_view turn_id, std::string_view status)
{
    {
        std::lock_guard lock(m_impl->tallies_lock);
        if (auto const it = m_impl->turn_tallies.find(turn_id); it != m_impl->turn_tallies.end())
            m_impl->turn_tallies.erase(it);
    }
    std::int64_t const ended_ms = now_unix_ms();
    m_impl->enqueue([engine = std::string(engine), thread = std::string(thread_id), turn = std::string(turn_id),
                     status = utf8_prefix(status, kStatusMaxChars), ended_ms](sqlite::Database& db) {
        if (insert_live_turn(db, turn, thread, engine, now_unix_ms()))
            (void)db.execute(kTurnEnd, turn, ended_ms, status);
    });
}

void UsageRecorder::record_turn_usage(std::string_view engine, std::string_view thread_id, std::string_view turn_id,
                                      std::optional<std::string_view> account, std::optional<std::string_view> model)
{
    std::optional<std::string> cut_account;
    if (account)
        cut_account = utf8_prefix(*account, kAccountMaxChars);
    std::optional<std::string> cut_model;
    if (model)
        cut_model = utf8_prefix(*model, kModelMaxChars);
    m_impl->enqueue([engine = std::string(engine), thread = std::string(thread_id), turn = std::string(turn_id),
                     account = std::move(cut_account), model = std::move(cut_model)](sqlite::Database& db) {
        if (insert_live_turn(db, turn, thread, engine, now_unix_ms()))
            (void)db.execute(kTurnAccountModel, turn, account, model);
    });
}

void UsageRecorder::record_token_usage(std::string_view engine, std::string_view thread_id,
                                       std::string_view turn_id, Json const& params)
{
    Json const& usage = json_member(params, "tokenUsage");
    std::optional<std::int64_t> const window = json_signed_integer(json_member(usage, "modelContextWindow"));

    if (Json const& own = json_member(params, "zolk"); own.is_object()) {
        // The adapter keeps the turn's values itself: store them as it gives them.
        Json tokens = own.contains("turn") ? own["turn"] : Json::object();
        m_impl->enqueue([engine = std::string(engine), thread = std::string(thread_id), turn = std::string(turn_id),
                         window, tokens = compact_json(tokens), own](sqlite::Database& db) {
            if (!insert_live_turn(db, turn, thread, engine, now_unix_ms()))
                return;
            (void)db.execute(kReportedTokens, turn, tokens, json_signed_integer(json_member(own, "calls")),
                             json_signed_integer(json_member(own, "firstContext")), json_signed_integer(json_member(own, "maxContext")),
                             window, text_prefix(json_member(own, "account"), kAccountMaxChars),
                             text_prefix(json_member(own, "model"), kModelMaxChars),
                             json_signed_integer(json_member(own, "compactions")), json_signed_integer(json_member(own, "lastContext")));
        });
        return;
    }

    Json const& last = json_member(usage, "last");
    if (!last.is_object())
        return;
    std::int64_t const input = token_count(json_member(last, "inputTokens"));
    std::int64_t const cached = token_count(json_member(last, "cachedInputTokens"));
    std::int64_t const cache_write = token_count(json_member(last, "cacheWriteInputTokens"));
    std::int64_t const output = token_count(json_member(last, "outputTokens"));

    TurnTally tally;
    {
        std::lock_guard lock(m_impl->tallies_lock);
        auto& running = m_impl->turn_tallies[std::string(turn_id)];
        // Saturating sums: a runaway count must not wrap into a negative total.
        auto const add = [](std::int64_t& sum, std::int64_t value) {
            if (__builtin_add_overflow(sum, value, &sum))
                sum = std::numeric_limits<std::int64_t>::max();
        };
        add(running.input, input > cached ? input - cached : 0);
        add(running.output, output);
        add(running.cache_read, cached);
        add(running.cache_write, cache_write);
        running.calls += 1;
        if (!running.first_context)
            running.first_context = input;
        running.max_context = std::max(running.max_context, input);
        running.last_context = input;
        tally = running;
    }
    Json const tokens = {{"codex",
                          {{"cache_read", tally.cache_read},
                           {"cache_write", tally.cache_write},
                           {"input", tally.input},
                           {"output", tally.output}}}};
    m_impl->enqueue([engine = std::string(engine), thread = std::string(thread_id), turn = std::string(turn_id),
                     window, tokens = compact_json(tokens), tally](sqlite::Database& db) {
        if (!insert_live_turn(db, turn, thread, engine, now_unix_ms()))
            return;
        (void)db.execute(kCountedTokens, turn, tokens, tally.calls, tally.first_context, tally.max_context, window,
                         tally.last_context);
    });
}

void UsageRecorder::record_limit_reading(std::string_view engine, std::string_view account, std::string_view window,
                                         double used, std::optional<std::int64_t> resets_at)
{
    // The reading opens a connection of its own, on the writer thread.
    m_impl->enqueue([path = m_impl->db_path, engine = std::string(engine), account = std::string(account),
                     window = std::string(window), used, resets_at](sqlite::Database&) {
        upsert_limit(path, engine, account, window, used, resets_at, now_unix_ms());
    });
}

void UsageRecorder::track_thread(std::string_view thread_id, std::string_view instructions)
{
    std::set<std::uint64_t> hashes;
    long_line_hashes(instructions, hashes);
    Json lines = Json::array();
    for (auto const hash : hashes)
        lines.push_back(hash);
    m_impl->enqueue([thread = std::string(thread_id), bytes = static_cast<std::int64_t>(instructions.size()),
                     lines = compact_json(lines)](sqlite::Database& db) {
        (void)db.execute(kTrackThread, thread, bytes, lines);
    });
}

}  // namespace zolk::usage
