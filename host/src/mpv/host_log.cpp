#include "mpv/host_log.h"

#include "lib/paths.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace ovz::hostlog {
namespace {

struct LogState {
    std::mutex mutex; // guards fd and start
    int fd = -1;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

LogState& state()
{
    static auto* s = new LogState;
    return *s;
}

} // namespace

std::string path() { return (paths::temp_dir() / "orvenza-mpv.log").string(); }

void open()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.fd >= 0) ::close(s.fd);
    s.fd = ::open(path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    s.start = std::chrono::steady_clock::now();
}

std::string mask(std::string_view text) { return std::string(text); }

void write(std::string_view text)
{
    LogState& s = state();
    std::string masked = mask(text);
    std::lock_guard lock(s.mutex);
    if (s.fd < 0) return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s.start).count();
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "[t=%8lld] ", static_cast<long long>(ms));
    std::string line = prefix + masked + "\n";
    // One write call per line on an O_APPEND descriptor keeps concurrent lines whole.
    (void)!::write(s.fd, line.data(), line.size());
}

} // namespace ovz::hostlog
