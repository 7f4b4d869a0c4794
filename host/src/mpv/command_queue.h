#pragma once
// The commands the IPC controller consumes, and the unbounded first-in first-out queue that carries
// them from any thread to the controller's loop. The queue owns an eventfd so the loop can wait for
// a command, a line from mpv and its tick in one poll().

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace ovz::mpv {

// One-shot reply slot of a property query: filled once, read by one waiter.
class ReplySlot {
public:
    void fulfil(std::optional<nlohmann::json> value);
    // Waits up to `limit`; nothing when the wait runs out or the slot was filled with nothing.
    std::optional<nlohmann::json> wait(std::chrono::milliseconds limit);

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_done = false;
    std::optional<nlohmann::json> m_value;
};

namespace cmd {
struct Play {
    std::string url;
    bool live = false;
    double start = 0; // seconds into the file to begin at (a film resumed, a recording)
};
struct Retry {
    uint64_t generation = 0;
    std::string url;
};
struct Stop { };
struct TogglePause { };
struct SetPause {
    bool paused = false;
};
struct Seek {
    double secs = 0;
    bool absolute = false;
};
struct Osc {
    std::string mode;
};
struct Volume {
    double value = 0;
};
struct GetProperty {
    std::string name;
    std::shared_ptr<ReplySlot> reply;
};
struct Quit { };
} // namespace cmd

using MpvCommand = std::variant<cmd::Play, cmd::Retry, cmd::Stop, cmd::TogglePause, cmd::SetPause,
    cmd::Seek, cmd::Osc, cmd::Volume, cmd::GetProperty, cmd::Quit>;

// Play and Stop: the commands that replace what mpv shows.
bool is_load(const MpvCommand& command);

class CommandQueue {
public:
    CommandQueue();
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // False once the receiver has ended.
    bool push(MpvCommand command);
    std::optional<MpvCommand> try_pop();
    bool has_items() const;
    // How many Play and Stop commands were ever accepted.
    uint64_t loads_pushed() const;
    // Readable while commands are waiting.
    int fd() const { return m_fd; }

    // The controller ended: later pushes fail, and waiting property queries get nothing.
    void close_receiver();
    // The last sender is gone: the receiver treats this as Quit.
    void close_senders();
    bool senders_closed() const;

private:
    mutable std::mutex m_mutex; // guards the deque, both flags and the load count
    std::deque<MpvCommand> m_items;
    bool m_receiver_closed = false;
    bool m_senders_closed = false;
    uint64_t m_loads_pushed = 0;
    int m_fd = -1;
};

// Passes mpv's picture reports on to `listener`, except "shown" while a Play or Stop the controller
// has not taken yet waits in the queue: that first frame belongs to the stream being left, and
// showing it would flash the previous channel. Used on the controller's thread only.
class PictureGate {
public:
    PictureGate(std::weak_ptr<const CommandQueue> queue, std::function<void(bool)> listener)
        : m_queue(std::move(queue)),
          m_listener(std::move(listener)) { }
    // The controller took `command` from the queue.
    void taken(const MpvCommand& command);
    void operator()(bool shown);

private:
    std::weak_ptr<const CommandQueue> m_queue;
    std::function<void(bool)> m_listener;
    uint64_t m_loads_taken = 0;
};

} // namespace ovz::mpv
