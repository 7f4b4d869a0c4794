#include "base/runtime.h"

#include "base/host_log.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ovz::rt {
namespace {

// The last resort for a job that throws: an exception leaving a detached thread would end the
// whole player, so it is logged (host log and standard error) and the thread carries on.
void run_guarded(const std::function<void()>& job, const char* where)
{
    std::string what;
    try {
        job();
        return;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "unknown exception";
    }
    std::fprintf(stderr, "[runtime] %s: job failed: %s\n", where, what.c_str());
    hostlog::write(std::string("[runtime] ") + where + ": job failed: " + what);
}

constexpr int max_workers = 64;
constexpr auto idle_retire = std::chrono::seconds(30);

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    int workers = 0;
    int idle = 0;

    void worker_loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            bool got = wake.wait_for(lock, idle_retire, [this] { return !jobs.empty(); });
            --idle;
            if (!got) {
                --workers;
                return;
            }
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            run_guarded(job, "worker");
            job = nullptr; // whatever the job captured is released before the next wait
            lock.lock();
        }
    }
};

Pool& pool()
{
    // Leaked on purpose: workers may still be finishing while static destructors run at exit.
    static Pool* p = new Pool;
    return *p;
}

} // namespace

void spawn(std::function<void()> job)
{
    Pool& p = pool();
    bool start_worker = false;
    {
        std::lock_guard lock(p.mutex);
        p.jobs.push_back(std::move(job));
        if (p.idle < static_cast<int>(p.jobs.size()) && p.workers < max_workers) {
            ++p.workers;
            start_worker = true;
        }
    }
    if (start_worker)
        std::thread([&p] { p.worker_loop(); }).detach();
    else
        p.wake.notify_one();
}

void spawn_long(std::function<void()> job)
{
    std::thread([job = std::move(job)] { run_guarded(job, "long task"); }).detach();
}

} // namespace ovz::rt
