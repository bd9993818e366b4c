// A file descriptor owned by exactly one object: closed when the owner goes away, moved rather than copied.
#pragma once

#include <unistd.h>

#include <utility>

namespace zolk::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }

    // Gives up ownership without closing.
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }

    // Closes the held descriptor (if any) and takes `fd`. A failed close is not reported: the descriptor is
    // released by the kernel either way, and callers that must see write errors use close().
    void reset(int fd = -1)
    {
        int const old = std::exchange(m_fd, fd);
        if (old >= 0)
            (void)::close(old);
    }

    // Closes now and says whether the kernel reported success (a late write error shows up here).
    [[nodiscard]] bool close()
    {
        if (m_fd < 0)
            return true;
        return ::close(std::exchange(m_fd, -1)) == 0;
    }

private:
    int m_fd = -1;
};

}  // namespace zolk::platform
