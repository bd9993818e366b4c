#include "server/server_slots.hpp"

#include <mutex>

namespace zolk::server {

namespace {

std::mutex g_port_lock;
std::optional<std::uint16_t> g_port;

std::mutex g_stop_lock;
std::optional<StopSender> g_stop_sender;

}  // namespace

void record_server_port(std::uint16_t port)
{
    std::lock_guard lock(g_port_lock);
    if (!g_port)
        g_port = port;
}

std::optional<std::uint16_t> recorded_server_port()
{
    std::lock_guard lock(g_port_lock);
    return g_port;
}

void reset_server_port_for_testing()
{
    std::lock_guard lock(g_port_lock);
    g_port.reset();
}

void ServerStopSlot::put(StopSender sender)
{
    std::optional<StopSender> previous;
    {
        std::lock_guard lock(g_stop_lock);
        previous = std::exchange(g_stop_sender, std::move(sender));
    }
    // `previous` is dropped here, outside the lock.
}

std::optional<StopSender> ServerStopSlot::take()
{
    std::lock_guard lock(g_stop_lock);
    return std::exchange(g_stop_sender, std::nullopt);
}

}  // namespace zolk::server
