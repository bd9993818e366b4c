// What a thread is for, as far as the checks of test builds care. The runtime marks the threads that run the shared
// io_context as io threads; every other thread (the blocking pool, named worker threads, a test's own thread that
// runs an io_context by itself) stays unmarked. An io thread must never wait on a disk or a store lock, since every
// handler of the program shares it; test builds (ZOLK_CHECKED_BUILD) abort a blocking call made on one, naming the
// call, so such a call cannot come back unnoticed. Other builds keep the mark and check nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace zolk {

enum class ThreadRole : std::uint8_t {
    unmarked,
    io,  // runs the shared io_context: handlers and coroutines only, no blocking call
};

// Marks the calling thread for the rest of its life (the runtime does it as each io thread starts).
void set_thread_role(ThreadRole role) noexcept;
[[nodiscard]] ThreadRole thread_role() noexcept;

namespace thread_role_check {

#if defined(ZOLK_CHECKED_BUILD)
// Before a call that may block (a store statement): aborts, naming `call` and `detail`, on an io thread.
void check_may_block(std::string_view call, std::string_view detail);
#else
inline void check_may_block(std::string_view, std::string_view) {}
#endif

}  // namespace thread_role_check

}  // namespace zolk
