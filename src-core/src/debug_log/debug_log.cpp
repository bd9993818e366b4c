#include "debug_log/debug_log.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/state_file.hpp"
#include "foundation/utf8.hpp"

namespace zolk::debug_log {

namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

constexpr std::string_view kFilePrefix = "zolk-";
constexpr std::string_view kFileSuffix = ".jsonl";

// The day each logs folder was last pruned by this process.
struct PruneRegister {
    std::mutex mutex;
    std::map<fs::path, std::string> pruned_day;
};

PruneRegister& prune_register()
{
    static PruneRegister instance;
    return instance;
}

// Serialises the size check and the append of every line, whatever the file, so lines never interleave.
std::mutex& write_lock()
{
    static std::mutex instance;
    return instance;
}

// True when the caller should prune: the first write of the day (or of the process) to this folder.
bool claim_prune(fs::path const& logs, std::string const& day)
{
    auto& reg = prune_register();
    std::lock_guard lock(reg.mutex);
    auto [it, inserted] = reg.pruned_day.try_emplace(logs, day);
    if (inserted)
        return true;
    if (it->second == day)
        return false;
    it->second = day;
    return true;
}

bool is_digits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int to_int(std::string_view digits)
{
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Exactly the form the log writes: four-digit year, two-digit month and day, a real calendar date.
bool is_log_date(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    auto const year = text.substr(0, 4);
    auto const month = text.substr(5, 2);
    auto const day = text.substr(8, 2);
    if (!is_digits(year) || !is_digits(month) || !is_digits(day))
        return false;
    chr::year_month_day const date{chr::year{to_int(year)}, chr::month{static_cast<unsigned>(to_int(month))},
                                   chr::day{static_cast<unsigned>(to_int(day))}};
    return date.ok();
}

struct DayFile {
    std::string date;
    fs::path path;
    std::uintmax_t size;
};

std::vector<DayFile> list_day_files(fs::path const& logs)
{
    std::vector<DayFile> files;
    std::error_code ec;
    fs::directory_iterator it(logs, ec);
    if (ec)
        return files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::string const name = to_valid_utf8(it->path().filename().native());
        if (name.size() < kFilePrefix.size() + kFileSuffix.size() || !name.starts_with(kFilePrefix) ||
            !name.ends_with(kFileSuffix))
            continue;
        std::string date =
            name.substr(kFilePrefix.size(), name.size() - kFilePrefix.size() - kFileSuffix.size());
        if (!is_log_date(date))
            continue;
        std::error_code size_ec;
        auto size = it->file_size(size_ec);
        files.push_back({std::move(date), it->path(), size_ec ? 0 : size});
    }
    return files;
}

std::uintmax_t saturating_add(std::uintmax_t a, std::uintmax_t b)
{
    return b > std::numeric_limits<std::uintmax_t>::max() - a ? std::numeric_limits<std::uintmax_t>::max() : a + b;
}

void append_line(fs::path const& file, std::string_view line)
{
    std::lock_guard lock(write_lock());
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) >= kMaxDailyFileBytes)
        return;
    int const fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)write_all(fd, line);
    ::close(fd);
}

}  // namespace

UtcTime utc_now_millis(Clock const& clock)
{
    return UtcTime{chr::milliseconds{std::max<std::int64_t>(clock.now_unix_ms(), 0)}};
}

std::string log_date_text(UtcTime moment)
{
    chr::year_month_day const date{chr::floor<chr::days>(moment)};
    std::array<char, 32> out{};
    std::snprintf(out.data(), out.size(), "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return out.data();
}

std::string log_timestamp_text(UtcTime moment)
{
    auto const day = chr::floor<chr::days>(moment);
    chr::hh_mm_ss const time{moment - day};
    std::array<char, 48> out{};
    std::snprintf(out.data(), out.size(), "%sT%02d:%02d:%02d.%03dZ", log_date_text(moment).c_str(),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return out.data();
}

fs::path logs_folder(fs::path const& base) { return base / ".zolk-runtime" / "core" / "logs"; }

void append_debug_log(fs::path const& base, Json fields, Clock const& clock)
{
    try {
        UtcTime const now = utc_now_millis(clock);
        if (!fields.is_object())
            return;
        fields["t"] = log_timestamp_text(now);
        fs::path const logs = logs_folder(base);
        if (!create_private_dirs(logs))
            return;
        std::string const day = log_date_text(now);
        // Pruning runs with no lock held; two writers crossing midnight together may both prune, which is harmless.
        if (claim_prune(logs, day))
            prune_debug_logs(logs, now);
        std::string line = compact_json(fields);
        line.push_back('\n');
        append_line(logs / (std::string(kFilePrefix) + day + std::string(kFileSuffix)), line);
    } catch (std::exception const&) {
        // The log never fails its writer; a line lost to memory exhaustion is simply lost.
    }
}

void prune_debug_logs(fs::path const& logs, UtcTime now)
{
    try {
        auto files = list_day_files(logs);
        std::sort(files.begin(), files.end(), [](DayFile const& a, DayFile const& b) { return a.date > b.date; });
        std::string const cutoff = log_date_text(now - chr::seconds{kKeptLogSeconds});
        std::uintmax_t total = 0;
        for (auto const& file : files) {
            total = saturating_add(total, file.size);
            if (file.date < cutoff || total > kMaxLogFolderBytes) {
                std::error_code ec;
                fs::remove(file.path, ec);
            }
        }
    } catch (std::exception const&) {
        // Pruning is best effort; what stays is pruned on the next day's first write.
    }
}

void reset_prune_register_for_testing()
{
    auto& reg = prune_register();
    std::lock_guard lock(reg.mutex);
    reg.pruned_day.clear();
}

}  // namespace zolk::debug_log
