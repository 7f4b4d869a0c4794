#include "base/runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ovz::rt {
namespace {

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
            job();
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
    std::thread(std::move(job)).detach();
}

} // namespace ovz::rt
