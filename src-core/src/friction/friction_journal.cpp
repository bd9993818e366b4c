#include "friction/friction_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "debug_log/debug_log.hpp"
#include "foundation/state_file.hpp"

namespace zolk::friction {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJournalName = "friction.jsonl";
constexpr std::string_view kOlderJournalName = "friction.1.jsonl";

struct IdentityCell {
    std::mutex mutex;
    std::optional<BuildIdentity> identity;
};

IdentityCell& identity_cell()
{
    static IdentityCell instance;
    return instance;
}

std::mutex& writer_lock()
{
    static std::mutex instance;
    return instance;
}

void append_whole_line(fs::path const& folder, std::string_view line)
{
    auto const journal = folder / kJournalName;
    std::lock_guard lock(writer_lock());
    struct stat st{};
    if (::stat(journal.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) >= kMaxFrictionFileBytes) {
        std::error_code ignored;
        fs::rename(journal, folder / kOlderJournalName, ignored);  // a failed rename goes on into the large file
    }
    int const fd = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)write_all(fd, line);
    ::close(fd);
}

}  // namespace

void set_build_identity(BuildIdentity identity)
{
    auto& cell = identity_cell();
    std::lock_guard lock(cell.mutex);
    if (!cell.identity)
        cell.identity = std::move(identity);
}

std::optional<BuildIdentity> build_identity()
{
    auto& cell = identity_cell();
    std::lock_guard lock(cell.mutex);
    return cell.identity;
}

std::optional<fs::path> friction_dir()
{
    if (char const* forced = std::getenv("ZOLK_FRICTION_DIR"))
        return fs::path(forced);
    if (!build_identity())
        return std::nullopt;
    char const* home = std::getenv("USERPROFILE");
    if (home == nullptr)
        home = std::getenv("HOME");
    if (home == nullptr)
        return std::nullopt;
    return fs::path(home) / ".zolk";
}

void append_friction_line(fs::path const& folder, std::string_view kind, Json const& fields, Clock const& clock)
{
    try {
        Json line = Json::object();
        line["t"] = debug_log::log_timestamp_text(debug_log::utc_now_millis(clock));
        line["kind"] = std::string(kind);
        if (auto const identity = build_identity()) {
            line["channel"] = identity->kind;
            line["version"] = identity->version;
        }
        if (fields.is_object()) {
            for (auto const& [name, value] : fields.items()) {
                if (!line.contains(name))
                    line[name] = value;
            }
        }
        if (!create_private_dirs(folder))
            return;
        append_whole_line(folder, compact_json(line) + "\n");
    } catch (std::exception const&) {
        // The journal never fails its writer; an event that cannot be built is lost.
    }
}

void record_friction_event(std::string_view kind, Json const& fields, Clock const& clock)
{
    if (auto const folder = friction_dir())
        append_friction_line(*folder, kind, fields, clock);
}

void reset_build_identity_for_testing()
{
    auto& cell = identity_cell();
    std::lock_guard lock(cell.mutex);
    cell.identity.reset();
}

}  // namespace zolk::friction
