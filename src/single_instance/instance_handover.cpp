#include "single_instance/instance_handover.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <list>
#include <system_error>
#include <thread>

#include "foundation/utf8.hpp"
#include "outside_links/outside_link.hpp"
#include "platform/unique_fd.hpp"
#include "single_instance/instance_channel.hpp"

namespace zolk::desktop {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kReadPieceBytes = 1024;
constexpr int kListenBacklog = 16;
constexpr std::chrono::milliseconds kShortagePause{100};

std::optional<sockaddr_un> socket_address(std::filesystem::path const& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string const& text = path.native();
    // A path that does not fit is refused rather than cut, which would name another file.
    if (text.empty() || text.size() >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, text.data(), text.size());
    return address;
}

bool peer_is_this_user(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof(credentials))
        return false;
    return credentials.uid == ::geteuid();
}

bool send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t const sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void set_time_limit(int fd, int option, std::chrono::milliseconds limit)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(limit.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    (void)::setsockopt(fd, SOL_SOCKET, option, &value, sizeof(value));
}

// Waits until `fd` is readable, the stop signal fires or the deadline passes. True only for a readable `fd`.
bool wait_readable(int fd, int stop_fd, Clock::time_point deadline)
{
    while (true) {
        auto const remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        int const ready = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(remaining.count(), 60'000)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        if (fds[1].revents != 0)
            return false;
        if (fds[0].revents != 0)
            return true;
    }
}

// Reads in pieces until a line feed arrived, the client closed its end or the buffer passed its cap. None when
// the time ran out first, the listener is stopping or a read failed.
std::optional<std::string> read_hand_over_line(int fd, int stop_fd, std::chrono::milliseconds limit)
{
    auto const deadline = Clock::now() + limit;
    std::string buffer;
    char piece[kReadPieceBytes];
    while (true) {
        if (!wait_readable(fd, stop_fd, deadline))
            return std::nullopt;
        ssize_t const received = ::recv(fd, piece, sizeof(piece), 0);
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return std::nullopt;
        }
        if (received == 0)
            return buffer;
        buffer.append(piece, static_cast<std::size_t>(received));
        if (buffer.find('\n') != std::string::npos || buffer.size() > kMaxHandOverRequestBytes)
            return buffer;
    }
}

}  // namespace

std::string hand_over_request_text(std::string_view received)
{
    std::string const text = to_valid_utf8(received);
    std::string_view line = text;
    if (auto const end = line.find('\n'); end != std::string_view::npos) {
        line = line.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
    }
    return std::string(trim_unicode_white_space(line));
}

bool hand_over_to_running_instance(EditionIdentity const& edition, std::string_view message)
{
    return hand_over_to_running_instance(edition, message, HandOverSettings{});
}

bool hand_over_to_running_instance(EditionIdentity const& edition, std::string_view message,
                                   HandOverSettings const& settings)
{
    auto const paths = instance_channel_paths(edition, settings.folder.value_or(default_instance_folder()));
    // A folder that another user could have prepared is not trusted with the request.
    if (!check_private_folder(paths.folder, FolderUse::MustExist))
        return false;
    auto const address = socket_address(paths.socket);
    if (!address)
        return false;
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket)
        return false;
    // Non-blocking, so a listener whose queue is full refuses at once instead of making this start wait.
    if (::connect(socket.get(), reinterpret_cast<sockaddr const*>(&*address), sizeof(*address)) != 0)
        return false;
    int const flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return false;
    if (!peer_is_this_user(socket.get()))
        return false;
    set_time_limit(socket.get(), SO_SNDTIMEO, settings.answer_time_limit);
    set_time_limit(socket.get(), SO_RCVTIMEO, settings.answer_time_limit);

    std::string line(message);
    line.push_back('\n');
    if (!send_all(socket.get(), line))
        return false;
    char answer[2];
    std::size_t have = 0;
    while (have < sizeof(answer)) {
        ssize_t const received = ::recv(socket.get(), answer + have, sizeof(answer) - have, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return false;
        have += static_cast<std::size_t>(received);
    }
    return answer[0] == 'o' && answer[1] == 'k';
}

// The listener's state, shared by its serving thread and its connection threads. Connection threads are joined
// by the serving thread (finished ones as new clients come, the rest when it stops), so nothing outlives this.
struct InstanceListener::Impl {
    InstanceChannelPaths paths;
    HandOverHandler on_message;
    InstanceListenerSettings settings;
    UniqueFd stop_signal;  // an eventfd written once when the listener stops
    std::atomic<bool> stopping{false};
    std::atomic<bool> serving{false};
    std::thread thread;

    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Connection> connections;  // touched only by the serving thread

    void run();
    void serve_while_holding_name();
    void accept_loop(int listen_fd);
    void answer_hand_over(UniqueFd connection);
    void join_finished_connections(bool all);
    bool wait_stop(std::chrono::milliseconds pause) const;
};

void InstanceListener::Impl::run()
{
    while (!stopping.load()) {
        serve_while_holding_name();
        if (wait_stop(settings.retry_interval))
            break;
    }
    join_finished_connections(true);
}

bool InstanceListener::Impl::wait_stop(std::chrono::milliseconds pause) const
{
    pollfd fd{stop_signal.get(), POLLIN, 0};
    int const ready = ::poll(&fd, 1, static_cast<int>(pause.count()));
    return ready > 0 || stopping.load();
}

void InstanceListener::Impl::serve_while_holding_name()
{
    if (!check_private_folder(paths.folder, FolderUse::CreateWhenMissing))
        return;
    UniqueFd lock(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock)
        return;
    // Whoever holds this lock owns the name; a second instance of the edition stops here until the first is gone.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    auto const address = socket_address(paths.socket);
    if (!address)
        return;
    // A socket file still here belongs to an instance that ended without removing it: holding the lock proves no
    // one serves it any more.
    if (::unlink(paths.socket.c_str()) != 0 && errno != ENOENT)
        return;
    UniqueFd listen_socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listen_socket)
        return;
    if (::bind(listen_socket.get(), reinterpret_cast<sockaddr const*>(&*address), sizeof(*address)) != 0)
        return;
    bool const usable =
        ::chmod(paths.socket.c_str(), 0600) == 0 && ::listen(listen_socket.get(), kListenBacklog) == 0;
    if (usable) {
        serving.store(true);
        accept_loop(listen_socket.get());
        serving.store(false);
    }
    listen_socket.reset();
    (void)::unlink(paths.socket.c_str());
    // The lock is released last, when `lock` goes, so no other listener binds before the file is gone.
}

void InstanceListener::Impl::accept_loop(int listen_fd)
{
    while (!stopping.load()) {
        pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_signal.get(), POLLIN, 0}};
        int const ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return;
        UniqueFd connection(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED)
                continue;  // a client that went away before it was taken
            // A shortage of descriptors or memory passes; pause so the waiting client does not spin this loop.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (wait_stop(kShortagePause))
                    return;
                continue;
            }
            return;
        }
        join_finished_connections(false);
        if (connections.size() >= settings.max_connections)
            continue;  // closed without an answer: the client hands over nothing
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto owned = std::make_shared<UniqueFd>(std::move(connection));
        try {
            std::thread worker([this, done, owned] {
                answer_hand_over(std::move(*owned));
                done->store(true);
            });
            connections.push_back({std::move(worker), std::move(done)});
        } catch (std::system_error const&) {
            // No thread for this client: it is closed without an answer when `owned` goes.
        }
    }
}

void InstanceListener::Impl::join_finished_connections(bool all)
{
    for (auto it = connections.begin(); it != connections.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void InstanceListener::Impl::answer_hand_over(UniqueFd connection)
{
    if (!peer_is_this_user(connection.get()))
        return;
    auto const received = read_hand_over_line(connection.get(), stop_signal.get(), settings.request_time_limit);
    if (!received)
        return;
    std::string const request = hand_over_request_text(*received);
    bool accepted = false;
    try {
        if (request == kShowRequest) {
            accepted = on_message(kShowRequest);
        } else if (auto const link = normalise_outside_link(request)) {
            accepted = on_message(*link);
        }
    } catch (...) {
        accepted = false;
    }
    (void)send_all(connection.get(), accepted ? "ok" : "no");
}

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::unique_ptr<InstanceListener> InstanceListener::start(EditionIdentity const& edition,
                                                          HandOverHandler on_message)
{
    return start(edition, std::move(on_message), InstanceListenerSettings{});
}

std::unique_ptr<InstanceListener> InstanceListener::start(EditionIdentity const& edition,
                                                          HandOverHandler on_message,
                                                          InstanceListenerSettings settings)
{
    auto impl = std::make_unique<Impl>();
    impl->paths = instance_channel_paths(edition, settings.folder.value_or(default_instance_folder()));
    impl->on_message = std::move(on_message);
    impl->settings = std::move(settings);
    impl->stop_signal = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl->stop_signal)
        return nullptr;
    Impl* const state = impl.get();
    try {
        impl->thread = std::thread([state] { state->run(); });
    } catch (std::system_error const&) {
        return nullptr;
    }
    return std::unique_ptr<InstanceListener>(new InstanceListener(std::move(impl)));
}

InstanceListener::~InstanceListener()
{
    m_impl->stopping.store(true);
    std::uint64_t const one = 1;
    (void)::write(m_impl->stop_signal.get(), &one, sizeof(one));
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

bool InstanceListener::serving() const
{
    return m_impl->serving.load();
}

}  // namespace zolk::desktop
