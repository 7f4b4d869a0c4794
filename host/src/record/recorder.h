#pragma once
// One ffmpeg copying a stream to a file without re-encoding (MPEG-TS, which stays playable when cut
// off). It reaches the network only through the host's playback proxy: the environment mpv gets
// (no no_proxy, http_proxy naming the proxy) and an input address already judged by the caller.
// Its error lines go to the host log (masked there); its progress comes back as seconds and bytes.

#include "base/result.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ovz::record {

struct RecorderSpec {
    std::string program; // ffmpeg's path
    std::string input; // what ffmpeg opens (already judged and routed)
    std::filesystem::path output; // the .part file
    std::string proxy; // the playback proxy's URL; empty leaves http_proxy out
};

// ffmpeg's arguments after the program name.
std::vector<std::string> recorder_arguments(const RecorderSpec& spec);

// One line of ffmpeg's output: a progress field ("out_time_us=…", "total_size=…") or a message.
struct ProgressLine {
    bool is_progress = false;
    std::string key;
    std::string value;
};
ProgressLine parse_output_line(std::string_view line);

// True for the error ffmpeg writes when the disk is full.
bool says_no_space(std::string_view line);

class Recorder : public std::enable_shared_from_this<Recorder> {
public:
    struct Ended {
        int exit_code = -1;
        bool stop_asked = false;
        bool no_space = false;
        std::string last_error;
    };
    struct Events {
        std::function<void(double seconds, int64_t bytes)> progress; // on the recorder's thread
        std::function<void(const Ended&)> ended; // once, on the recorder's thread, after the process is reaped
        std::function<void(std::string_view line)> log; // ffmpeg's messages
    };

    // Starts ffmpeg on a thread of its own that lives as long as the process (the kernel ends
    // ffmpeg with that thread if the host dies). The error is "no_recorder" when the program is
    // missing or cannot run.
    static Result<std::shared_ptr<Recorder>> start(const RecorderSpec& spec, Events events);

    // Asks ffmpeg to finish the file and end (SIGINT), once; no effect after it ended.
    void stop();
    // stop(), then waits up to `grace` for the end, after which ffmpeg is killed and waited for.
    void stop_and_wait(std::chrono::milliseconds grace);
    // Waits until the `ended` event has run; false when `limit` passed first.
    bool wait(std::chrono::milliseconds limit);

    Recorder() = default;

private:
    void run(const RecorderSpec& spec, const std::shared_ptr<struct StartReport>& report);
    void signal(int sig);

    Events m_events;
    std::mutex m_mutex; // guards the fields below
    std::condition_variable m_changed;
    pid_t m_pid = -1;
    bool m_exited = false; // the process is reaped (its pid may be reused: never signal it again)
    bool m_ended = false; // the ended event ran
    bool m_stop_asked = false;
};

} // namespace ovz::record
