#include "base/host_log.h"

#include "base/paths.h"
#include "base/text.h"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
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

size_t find_no_case(const std::string& hay, std::string_view needle, size_t from)
{
    if (needle.empty() || hay.size() < needle.size()) return std::string::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && text::ascii_lower(hay[i + k]) == needle[k])
            ++k;
        if (k == needle.size()) return i;
    }
    return std::string::npos;
}

} // namespace

std::string path() { return (paths::temp_dir() / "orvenza-mpv.log").string(); }

void open()
{
    int fd = ::open(path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

std::string mask(std::string_view text)
{
    std::string out(text);

    // Xtream stream paths carry the account as the two segments after the kind marker.
    for (std::string_view marker : { "/live/", "/movie/", "/series/" }) {
        size_t from = 0;
        for (;;) {
            size_t at = out.find(marker, from);
            if (at == std::string::npos) break;
            size_t first = at + marker.size();
            size_t end1 = out.find('/', first);
            size_t end2 = end1 == std::string::npos ? std::string::npos : out.find('/', end1 + 1);
            if (end2 == std::string::npos) {
                from = first;
                continue;
            }
            out.replace(first, end2 - first, "***/***");
            from = first + 7;
        }
    }

    for (std::string_view key : { "username=", "password=", "token=", "pass=" }) {
        size_t from = 0;
        for (;;) {
            size_t at = find_no_case(out, key, from);
            if (at == std::string::npos) break;
            size_t value = at + key.size();
            size_t end = out.find_first_of("& \"", value);
            if (end == std::string::npos) end = out.size();
            out.replace(value, end - value, "***");
            from = value + 3;
        }
    }
    return out;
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
    int fd = ::open(path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

} // namespace ovz::hostlog
