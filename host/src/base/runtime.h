#pragma once
// The host's one asynchronous runtime: a pool of worker threads on which the fetch scheme handler,
// guarded fetches, DoH queries, update downloads and the mpv controller run. Work items may block
// (a libcurl transfer, a socket read); the pool grows while every worker is busy, up to a limit,
// and idle workers retire after a while so an idle host holds no spinning threads.

#include <functional>

namespace ovz::rt {

// Queues `job` on a worker thread. Never runs it on the calling thread.
void spawn(std::function<void()> job);

// Starts a dedicated long-running thread (the mpv controller's loop); it is detached.
void spawn_long(std::function<void()> job);

} // namespace ovz::rt
