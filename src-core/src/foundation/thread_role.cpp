#include "foundation/thread_role.hpp"

#include <cstdio>
#include <cstdlib>

#if defined(ZOLK_CHECKED_BUILD) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace zolk {

namespace {

thread_local ThreadRole t_role = ThreadRole::unmarked;

}  // namespace

void set_thread_role(ThreadRole role) noexcept { t_role = role; }

ThreadRole thread_role() noexcept { return t_role; }

#if defined(ZOLK_CHECKED_BUILD)

namespace thread_role_check {

void check_may_block(std::string_view call, std::string_view detail)
{
    if (t_role != ThreadRole::io)
        return;
    std::fprintf(stderr,
                 "blocking call on an io thread: %.*s %.*s (run it on the blocking pool through async::run_blocking; "
                 "see foundation/thread_role.hpp)\n",
                 static_cast<int>(call.size()), call.data(), static_cast<int>(detail.size()), detail.data());
#if defined(__SANITIZE_ADDRESS__)
    // Where it came from: the statement alone rarely says which caller ran it.
    __sanitizer_print_stack_trace();
#endif
    std::fflush(stderr);
    std::abort();
}

}  // namespace thread_role_check

#endif

}  // namespace zolk
