#include "async/blocking_work.hpp"

#include <utility>

namespace zolk::async {

namespace {

thread_local boost::asio::any_io_executor t_blocking_pool;

}  // namespace

boost::asio::any_io_executor const& blocking_pool_of_this_thread() noexcept { return t_blocking_pool; }

void set_blocking_pool_of_this_thread(boost::asio::any_io_executor pool) noexcept { t_blocking_pool = std::move(pool); }

}  // namespace zolk::async
