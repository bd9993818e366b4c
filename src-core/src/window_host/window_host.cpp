#include "window_host/window_host.hpp"

#include <mutex>
#include <utility>

namespace zolk::window_host {
namespace {

struct Slot {
    std::mutex lock;
    std::shared_ptr<WindowHost> host;
};

Slot& slot()
{
    static Slot instance;
    return instance;
}

}  // namespace

void set_window_host(std::shared_ptr<WindowHost> host)
{
    std::shared_ptr<WindowHost> released;
    {
        std::lock_guard guard(slot().lock);
        released = std::exchange(slot().host, std::move(host));
    }
    // The earlier host is released outside the lock: its destructor may reach back into the desktop.
}

std::shared_ptr<WindowHost> window_host()
{
    std::lock_guard guard(slot().lock);
    return slot().host;
}

}  // namespace zolk::window_host
