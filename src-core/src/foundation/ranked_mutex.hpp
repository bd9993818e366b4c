// A mutex with its place in the lock order (lock_order.hpp), and a value behind one. Test builds check each
// acquisition against the locks the thread holds; other builds keep the rank and check nothing.
#pragma once

#include <mutex>
#include <utility>

#include "foundation/lock_order.hpp"

namespace zolk {

class RankedMutex {
public:
    explicit RankedMutex(LockRank rank) noexcept : m_rank(rank) {}
    RankedMutex(RankedMutex const&) = delete;
    RankedMutex& operator=(RankedMutex const&) = delete;

    void lock()
    {
        // Checked before blocking: an out-of-order wait is caught even when no other thread holds the lock now.
        lock_order::check_acquire(m_rank);
        m_mutex.lock();
        lock_order::note_acquired(m_rank);
    }

    [[nodiscard]] bool try_lock()
    {
        if (!m_mutex.try_lock())
            return false;
        lock_order::note_acquired(m_rank);
        return true;
    }

    void unlock()
    {
        m_mutex.unlock();
        lock_order::note_released(m_rank);
    }

    [[nodiscard]] LockRank rank() const noexcept { return m_rank; }

private:
    std::mutex m_mutex;
    LockRank m_rank;
};

// Like `Guarded`, behind a ranked mutex: the value is reached only through a handle that holds the lock.
template <class T>
class RankedGuarded {
public:
    class Locked {
    public:
        T& operator*() const { return *m_value; }
        T* operator->() const { return m_value; }

    private:
        friend class RankedGuarded;
        Locked(RankedMutex& mutex, T& value) : m_lock(mutex), m_value(&value) {}

        std::unique_lock<RankedMutex> m_lock;
        T* m_value;
    };

    template <class... Args>
    explicit RankedGuarded(LockRank rank, Args&&... args) : m_mutex(rank), m_value(std::forward<Args>(args)...)
    {
    }
    RankedGuarded(RankedGuarded const&) = delete;
    RankedGuarded& operator=(RankedGuarded const&) = delete;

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
    RankedMutex m_mutex;
    T m_value;
};

}  // namespace zolk
