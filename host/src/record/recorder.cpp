/*
 * Runs ffmpeg as a child to copy a stream into an MPEG-TS file, reporting progress and the end.
 * start checks the program, launches run on a long-lived thread and blocks on a promise until the
 * spawn succeeds or fails. run reads the child's output line by line, turning progress blocks into
 * progress events and other lines into log lines and the last error, then calls the ended event
 * once the child exits. stop, signal and wait share m_mutex and m_changed with run.
 */
#include "record/recorder.h"

#include "base/runtime.h"
#include "base/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovz::record {

std::vector<std::string> recorder_arguments(const RecorderSpec& spec)
{
    std::vector<std::string> args = { "-nostdin", "-hide_banner", "-loglevel", "error" };
    // Over HTTP: the same name mpv gives, and a stalled stream ends the recording instead of
    // holding it. (ffmpeg refuses options the input's protocol does not take.)
    if (spec.input.starts_with("http://") || spec.input.starts_with("https://")) {
        // Input options must come before "-i"; rw_timeout is in microseconds, so 15000000 is 15
        // seconds.
        for (const char* a : { "-user_agent", "OrvenzaPlayer", "-rw_timeout", "15000000" }) args.emplace_back(a);
    }
    // -map 0 with -c copy keeps every stream without re-encoding; -progress pipe:1 writes
    // key=value blocks to stdout each second, and -y overwrites an existing output.
    for (const std::string& a : { std::string("-i"), spec.input, std::string("-map"), std::string("0"), std::string("-c"), std::string("copy"), std::string("-f"),
             std::string("mpegts"), std::string("-progress"), std::string("pipe:1"), std::string("-stats_period"), std::string("1"), std::string("-y"), spec.output.string() })
        args.push_back(a);
    return args;
}

ProgressLine parse_output_line(std::string_view line)
{
    ProgressLine out;
    auto eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return out;
    // "out_time_us=1500000" is progress; "Error opening input: x=1" has capitals and spaces before
    // '=' and is not.
    for (char c : line.substr(0, eq))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return out;
    out.is_progress = true;
    out.key = std::string(line.substr(0, eq));
    out.value = std::string(line.substr(eq + 1));
    return out;
}

bool says_no_space(std::string_view line) { return line.find("No space left on device") != std::string_view::npos; }

struct StartReport {
    std::promise<Result<void>> started;
};

Result<std::shared_ptr<Recorder>> Recorder::start(const RecorderSpec& spec, Events events)
{
    struct stat st { };
    if (::stat(spec.program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(spec.program.c_str(), X_OK) != 0) return fail("no_recorder");
    auto recorder = std::make_shared<Recorder>();
    recorder->m_events = std::move(events);
    auto report = std::make_shared<StartReport>();
    auto started = report->started.get_future();
    // The thread holds its own shared_ptr, so the recorder lives until run returns even if the
    // caller drops its copy.
    rt::spawn_long([recorder, spec, report] { recorder->run(spec, report); });
    OVZ_TRY_VOID(started.get());
    return recorder;
}

void Recorder::run(const RecorderSpec& spec, const std::shared_ptr<StartReport>& report)
{
    proc::SpawnOptions options;
    options.argv.push_back(spec.program);
    for (std::string& a : recorder_arguments(spec)) options.argv.push_back(std::move(a));
    options.null_stdin = true;
    options.capture_output = true;
    options.die_with_parent = true;
    // As for mpv: no no_proxy list that would let the network layer go around the playback proxy,
    // and http_proxy naming it, which ffmpeg's HTTP and TLS layers read (the proxy's credentials
    // stay out of the command line, which other users can read).
    options.env_unset = { "no_proxy", "NO_PROXY", "http_proxy" };
    if (!spec.proxy.empty()) options.env_set.push_back("http_proxy=" + spec.proxy);
    auto child = proc::spawn(options);
    if (!child) {
        report->started.set_value(fail("no_recorder"));
        if (m_events.log) m_events.log("could not start " + spec.program + ": " + child.error());
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_pid = child->pid;
    }
    report->started.set_value({});

    Ended ended;
    double seconds = 0;
    int64_t bytes = 0;
    std::string buffer;
    char chunk[4096];
    auto take_line = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return;
        ProgressLine p = parse_output_line(line);
        if (!p.is_progress) {
            // Any line not shaped like a progress pair counts as an error line; the latest, cut to
            // 300 bytes, is kept for the ending.
            ended.last_error = std::string(line.substr(0, 300));
            if (says_no_space(line)) ended.no_space = true;
            if (m_events.log) m_events.log(line);
            return;
        }
        if (p.key == "out_time_us") {
            char* end = nullptr;
            long long us = std::strtoll(p.value.c_str(), &end, 10);
            // strtoll must consume a digit, so "N/A" keeps the previous figure; 1500000 us becomes
            // 1.5 seconds.
            if (end != p.value.c_str() && us >= 0) seconds = static_cast<double>(us) / 1e6;
        } else if (p.key == "total_size") {
            char* end = nullptr;
            long long b = std::strtoll(p.value.c_str(), &end, 10);
            if (end != p.value.c_str() && b >= 0) bytes = b;
        } else if (p.key == "progress") {
            // The "progress" key closes each block, so the event carries that block's latest time
            // and size.
            if (m_events.progress) m_events.progress(seconds, bytes);
        }
    };
    for (;;) {
        ssize_t n = ::read(child->output.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // 0 is end of file; any other read error ends the loop too.
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        size_t at;
        while ((at = buffer.find('\n')) != std::string::npos) {
            take_line(std::string_view(buffer.data(), at));
            buffer.erase(0, at + 1);
        }
        // A line without an end is not kept growing without bound.
        if (buffer.size() > 65536) buffer.clear();
    }
    // Whatever followed the last newline still counts as a line.
    take_line(buffer);
    child->output.reset();

    // Waited for without reaping first, so that stop() can never signal a reused pid: the pid is
    // given up under the lock in the same step as the reap.
    siginfo_t info {};
    while (::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) { }
    {
        std::lock_guard lock(m_mutex);
        ended.exit_code = proc::reap(child->pid);
        m_exited = true;
        ended.stop_asked = m_stop_asked;
    }
    // The callback runs without the lock, so it may call stop, which then signals nothing since
    // m_exited is set; m_ended follows its return, so wait() reports the end only after the
    // callback finished.
    if (m_events.ended) m_events.ended(ended);
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

void Recorder::signal(int sig)
{
    std::lock_guard lock(m_mutex);
    if (m_pid > 0 && !m_exited) ::kill(m_pid, sig);
}

void Recorder::stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stop_asked) return;
        // A second stop does nothing, so SIGINT goes out at most once.
        m_stop_asked = true;
    }
    signal(SIGINT);
}

bool Recorder::wait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_ended; });
}

void Recorder::stop_and_wait(std::chrono::milliseconds grace)
{
    stop();
    if (wait(grace)) return;
    // Reached when the child outlived the grace period; the second wait is bounded at 30 seconds.
    signal(SIGKILL);
    (void)wait(std::chrono::seconds(30));
}

} // namespace ovz::record
