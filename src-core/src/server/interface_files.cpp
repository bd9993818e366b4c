#include "server/interface_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <string>
#include <vector>

#include <boost/beast/http/field.hpp>

#include "foundation/utf8.hpp"
#include "path_guard/beneath.hpp"
#include "server/incoming_request.hpp"
#include "server/media_types.hpp"
#include "server/percent_decode.hpp"

namespace zolk::server {

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::time_t seconds)
{
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    std::array<char, 64> text{};
    auto const two = [](int value) {
        return std::array<char, 2>{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
    };
    std::string out;
    out += kDays[static_cast<std::size_t>(tm.tm_wday)];
    out += ", ";
    out.append(two(tm.tm_mday).data(), 2);
    out += ' ';
    out += kMonths[static_cast<std::size_t>(tm.tm_mon)];
    out += ' ';
    auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), tm.tm_year + 1900);
    (void)ec;
    out.append(text.data(), end);
    out += ' ';
    out.append(two(tm.tm_hour).data(), 2);
    out += ':';
    out.append(two(tm.tm_min).data(), 2);
    out += ':';
    out.append(two(tm.tm_sec).data(), 2);
    out += " GMT";
    return out;
}

std::optional<int> digits(std::string_view text)
{
    int value = 0;
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Reads an IMF-fixdate; anything else (including the obsolete forms) is none, and the condition is then ignored.
std::optional<std::time_t> parse_http_date(std::string_view text)
{
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    std::tm tm{};
    auto const day = digits(text.substr(5, 2));
    auto const year = digits(text.substr(12, 4));
    auto const hour = digits(text.substr(17, 2));
    auto const minute = digits(text.substr(20, 2));
    auto const second = digits(text.substr(23, 2));
    std::optional<int> month;
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (text.substr(8, 3) == kMonths[i])
            month = static_cast<int>(i);
    }
    if (!day || !year || !hour || !minute || !second || !month || *day < 1 || *day > 31 || *hour > 23 ||
        *minute > 59 || *second > 60)
        return std::nullopt;
    tm.tm_mday = *day;
    tm.tm_mon = *month;
    tm.tm_year = *year - 1900;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    return timegm(&tm);
}

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

enum class RangeVerdict {
    Whole,          // no usable Range header: the whole file
    Part,           // one satisfiable range
    Unsatisfiable,  // 416
};

std::optional<std::uint64_t> parse_u64(std::string_view text)
{
    std::uint64_t value = 0;
    if (text.empty())
        return std::nullopt;
    auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string_view trim_spaces(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A Range header of the form "bytes=first-last", "bytes=first-" or "bytes=-suffix". A header that does not parse is
// ignored (the whole file is sent); several ranges are refused, as no multipart answer is made.
RangeVerdict read_range(std::optional<std::string_view> header, std::uint64_t size, ByteRange& range)
{
    if (!header)
        return RangeVerdict::Whole;
    std::string_view spec = trim_spaces(*header);
    if (!spec.starts_with("bytes="))
        return RangeVerdict::Whole;
    spec.remove_prefix(6);
    if (spec.find(',') != std::string_view::npos)
        return RangeVerdict::Unsatisfiable;
    spec = trim_spaces(spec);
    auto const dash = spec.find('-');
    if (dash == std::string_view::npos)
        return RangeVerdict::Whole;
    auto const first_text = trim_spaces(spec.substr(0, dash));
    auto const last_text = trim_spaces(spec.substr(dash + 1));
    if (first_text.empty()) {
        auto const suffix = parse_u64(last_text);
        if (!suffix)
            return RangeVerdict::Whole;
        if (*suffix == 0 || size == 0)
            return RangeVerdict::Unsatisfiable;
        range.length = std::min(*suffix, size);
        range.first = size - range.length;
        return RangeVerdict::Part;
    }
    auto const first = parse_u64(first_text);
    auto const last = last_text.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : parse_u64(last_text);
    if (!first || !last || *last < *first)
        return RangeVerdict::Whole;
    if (*first >= size)
        return RangeVerdict::Unsatisfiable;
    range.first = *first;
    range.length = std::min(*last, size - 1) - *first + 1;
    return RangeVerdict::Part;
}

bool read_exactly(int fd, std::uint64_t offset, std::uint64_t length, std::string& out)
{
    out.resize(length);
    std::uint64_t done = 0;
    while (done < length) {
        std::size_t const want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, length - done));
        ssize_t const got = ::pread(fd, out.data() + done, want, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // an error, or the file shrank under us
        done += static_cast<std::uint64_t>(got);
    }
    return true;
}

// Errors of the walk that mean "nothing (usable) there": missing names, a non-folder on the way, a link, an escape.
bool is_absence(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV || error == ENAMETOOLONG ||
           error == EINVAL;
}

Answer not_found()
{
    return empty_answer(http::status::not_found);
}

Answer serve_file(platform::UniqueFd file, struct stat const& status, std::string_view name,
                  InterfaceFileRequest const& request)
{
    auto const size = static_cast<std::uint64_t>(status.st_size);
    std::time_t const modified = status.st_mtim.tv_sec;
    std::string const last_modified = http_date(modified);

    if (request.if_unmodified_since) {
        auto const since = parse_http_date(*request.if_unmodified_since);
        if (since && modified > *since)
            return empty_answer(http::status::precondition_failed);
    }
    if (request.if_modified_since) {
        auto const since = parse_http_date(*request.if_modified_since);
        if (since && modified <= *since) {
            Answer answer = empty_answer(http::status::not_modified);
            answer.message.set(http::field::last_modified, last_modified);
            return answer;
        }
    }

    ByteRange range{.first = 0, .length = size};
    auto const verdict = read_range(request.range, size, range);
    if (verdict == RangeVerdict::Unsatisfiable) {
        Answer answer = empty_answer(http::status::range_not_satisfiable);
        answer.message.set(http::field::content_range, "bytes */" + std::to_string(size));
        answer.message.content_length(0);
        return answer;
    }

    Answer answer = empty_answer(verdict == RangeVerdict::Part ? http::status::partial_content : http::status::ok);
    auto& message = answer.message;
    message.set(http::field::content_type, media_type_for_name(name));
    message.set(http::field::last_modified, last_modified);
    message.set(http::field::accept_ranges, "bytes");
    if (verdict == RangeVerdict::Part)
        message.set(http::field::content_range, "bytes " + std::to_string(range.first) + "-" +
                                                    std::to_string(range.first + range.length - 1) + "/" +
                                                    std::to_string(size));
    if (request.method != "HEAD" && !read_exactly(file.get(), range.first, range.length, message.body()))
        return empty_answer(http::status::internal_server_error);
    message.content_length(range.length);
    return answer;
}

}  // namespace

Answer answer_interface_file(std::filesystem::path const& folder, InterfaceFileRequest const& request)
{
    if (request.method != "GET" && request.method != "HEAD") {
        Answer answer = plain_text_answer(http::status::method_not_allowed, "Method Not Allowed");
        answer.message.set(http::field::allow, "GET,HEAD");
        return answer;
    }

    std::string_view const raw_path = request_path(request.target);
    if (!raw_path.starts_with('/'))
        return not_found();
    std::string const path = percent_decode(raw_path);
    if (!is_valid_utf8(path) || path.find('\0') != std::string::npos)
        return not_found();

    // Empty pieces and "." steps name nothing; ".." is refused outright rather than resolved.
    std::vector<std::string> names;
    for (auto const& piece : path_guard::split_components(path)) {
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..")
            return not_found();
        names.push_back(piece);
    }

    auto root = path_guard::open_root(folder);
    if (!root)
        return not_found();

    platform::UniqueFd entry;
    if (names.empty()) {
        entry = platform::UniqueFd(::fcntl(root->fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!entry)
            return empty_answer(http::status::internal_server_error);
    } else {
        auto opened = path_guard::open_beneath(root->fd.get(), names, O_RDONLY | O_NONBLOCK);
        if (!opened)
            return is_absence(opened.error()) ? not_found() : empty_answer(http::status::internal_server_error);
        entry = std::move(*opened);
    }

    struct stat status{};
    if (::fstat(entry.get(), &status) != 0)
        return empty_answer(http::status::internal_server_error);

    std::string name = names.empty() ? std::string() : names.back();
    if (S_ISDIR(status.st_mode)) {
        if (!path.ends_with('/')) {
            Answer answer = empty_answer(http::status::temporary_redirect);
            std::string location(raw_path);
            location += '/';
            if (auto const question = request.target.find('?'); question != std::string_view::npos)
                location += request.target.substr(question);
            answer.message.set(http::field::location, location);
            return answer;
        }
        std::array<std::string, 1> const index{"index.html"};
        auto opened = path_guard::open_beneath(entry.get(), index, O_RDONLY | O_NONBLOCK);
        if (!opened)
            return is_absence(opened.error()) ? not_found() : empty_answer(http::status::internal_server_error);
        entry = std::move(*opened);
        if (::fstat(entry.get(), &status) != 0)
            return empty_answer(http::status::internal_server_error);
        name = index[0];
    }
    if (!S_ISREG(status.st_mode) || !path_guard::check_plain_status(status))
        return not_found();
    return serve_file(std::move(entry), status, name, request);
}

}  // namespace zolk::server
