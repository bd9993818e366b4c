// A mutex that remembers when a holder ended abnormally. When an exception unwinds through a guard, the
// protected state may be half-changed, so every later lock is refused until the process restarts.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace zolk {

template <class T>
class PoisoningMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)), m_exceptions_at_entry(other.m_exceptions_at_entry)
        {
        }
        Guard(Guard const&) = delete;
        Guard& operator=(Guard const&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (!m_owner)
                return;
            if (std::uncaught_exceptions() > m_exceptions_at_entry)
                m_owner->m_poisoned.store(true);
            m_owner->m_mutex.unlock();
        }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        friend class PoisoningMutex;
        explicit Guard(PoisoningMutex& owner) : m_owner(&owner), m_exceptions_at_entry(std::uncaught_exceptions())
        {
        }

        PoisoningMutex* m_owner;
        int m_exceptions_at_entry;
    };

    template <class... Args>
    explicit PoisoningMutex(Args&&... args) : m_value(std::forward<Args>(args)...)
    {
    }

    // Nothing when the lock is poisoned.
    [[nodiscard]] std::optional<Guard> lock()
    {
        m_mutex.lock();
        if (m_poisoned.load()) {
            m_mutex.unlock();
            return std::nullopt;
        }
        return Guard(*this);
    }

    [[nodiscard]] bool is_poisoned() const { return m_poisoned.load(); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned{false};
    T m_value;
};

}  // namespace zolk
