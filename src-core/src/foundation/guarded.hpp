// A value behind its own short-held mutex. Holders never wait on I/O or another lock's wait while holding it;
// the lock is released when the handle goes away.
#pragma once

#include <mutex>
#include <utility>

namespace zolk {

template <class T>
class Guarded {
public:
    class Locked {
    public:
        T& operator*() const { return *m_value; }
        T* operator->() const { return m_value; }

    private:
        friend class Guarded;
        Locked(std::mutex& mutex, T& value) : m_lock(mutex), m_value(&value) {}

        std::unique_lock<std::mutex> m_lock;
        T* m_value;
    };

    Guarded() = default;
    template <class... Args>
    explicit Guarded(std::in_place_t, Args&&... args) : m_value(std::forward<Args>(args)...)
    {
    }
    Guarded(Guarded const&) = delete;
    Guarded& operator=(Guarded const&) = delete;

    [[nodiscard]] Locked lock() { return Locked(m_mutex, m_value); }

    // A copy taken under the lock.
    [[nodiscard]] T copy()
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    // Replaces the value under the lock and answers the old one.
    T exchange(T value)
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_value, std::move(value));
    }

private:
    std::mutex m_mutex;
    T m_value{};
};

}  // namespace zolk
