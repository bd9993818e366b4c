// Reaping the programs the core starts and does not wait for (the openers of folders and web pages), so none is left
// a zombie, by one thread of the process that is owned and joined rather than a thread per child left to itself.
#pragma once

#include <sys/types.h>

namespace zolk::platform {

// Hands the child over: it is reaped once it ends. Never fails its caller: without a pidfd to spare the child stays
// a zombie until the program ends, which harms nothing else. The reaper's thread is joined when the process ends;
// children still running then are left to the system, which reaps them once they end (they run in sessions of their
// own and outlive nothing of ours).
void reap_when_done(pid_t pid);

}  // namespace zolk::platform
