#include "base/host_log.h"

#include "base/paths.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ovz::hostlog {
namespace {

using Clock = std::chrono::steady_clock;

struct LogState {
    std::mutex mutex; // guards every field
    std::function<Clock::time_point()> clock;
    std::optional<Clock::time_point> base;
};

LogState& state()
{
    // Leaked on purpose: worker threads may still log while static destructors run at exit.
    static auto* s = new LogState;
    return *s;
}

} // namespace

std::string path() { return (paths::private_runtime_dir() / "orvenza-mpv.log").string(); }

namespace {

// Opens the log without following a link and only when it is a regular file of this user, so a
// link or a file someone else planted at its name is never written through.
int open_log(int extra_flags)
{
    int fd = ::open(path().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | extra_flags, 0600);
    if (fd < 0) return -1;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
    return fd;
}

} // namespace

namespace {
std::atomic<bool> keep_next { false };
}

void keep_at_next_open() { keep_next = true; }

void open()
{
    int fd = open_log(keep_next.exchange(false) ? 0 : O_TRUNC);
    if (fd >= 0) ::close(fd);
}

void set_clock(std::function<Clock::time_point()> clock)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.clock = std::move(clock);
    s.base.reset();
}

void write(std::string_view text)
{
    LogState& s = state();
    std::string masked = mask(text);
    long long ms = 0;
    {
        std::lock_guard lock(s.mutex);
        Clock::time_point now = s.clock ? s.clock() : Clock::now();
        if (!s.base) s.base = now;
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *s.base).count();
    }
    std::array<char, 40> prefix {};
    std::snprintf(prefix.data(), prefix.size(), "[t=%8lld] ", ms);
    std::string line = prefix.data() + masked + "\n";
    // Opened per line in append mode and written with one call, so lines from concurrent writers
    // stay whole and a log emptied by the start is picked up by every later line.
    int fd = open_log(O_APPEND);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

} // namespace ovz::hostlog
