#include "mpv/command_queue.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ovz::mpv {

void ReplySlot::fulfil(std::optional<nlohmann::json> value)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_done) return;
        m_done = true;
        m_value = std::move(value);
    }
    m_ready.notify_all();
}

std::optional<nlohmann::json> ReplySlot::wait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    if (!m_ready.wait_for(lock, limit, [this] { return m_done; })) return std::nullopt;
    return m_value;
}

CommandQueue::CommandQueue() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

CommandQueue::~CommandQueue()
{
    if (m_fd >= 0) ::close(m_fd);
}

static void signal_fd(int fd)
{
    uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}

bool is_load(const MpvCommand& command)
{
    return std::holds_alternative<cmd::Play>(command) || std::holds_alternative<cmd::Stop>(command);
}

uint64_t CommandQueue::loads_pushed() const
{
    std::lock_guard lock(m_mutex);
    return m_loads_pushed;
}

bool CommandQueue::push(MpvCommand command)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_receiver_closed) return false;
        if (is_load(command)) ++m_loads_pushed;
        m_items.push_back(std::move(command));
    }
    signal_fd(m_fd);
    return true;
}

std::optional<MpvCommand> CommandQueue::try_pop()
{
    std::lock_guard lock(m_mutex);
    if (m_items.empty()) {
        uint64_t drained = 0;
        (void)!::read(m_fd, &drained, sizeof drained);
        return std::nullopt;
    }
    MpvCommand front = std::move(m_items.front());
    m_items.pop_front();
    if (m_items.empty()) {
        uint64_t drained = 0;
        (void)!::read(m_fd, &drained, sizeof drained);
    }
    return front;
}

bool CommandQueue::has_items() const
{
    std::lock_guard lock(m_mutex);
    return !m_items.empty();
}

void CommandQueue::close_receiver()
{
    std::deque<MpvCommand> left;
    {
        std::lock_guard lock(m_mutex);
        m_receiver_closed = true;
        left.swap(m_items);
    }
    // Nobody will read these any more; a caller waiting for a property should not wait it out.
    for (MpvCommand& c : left)
        if (auto* q = std::get_if<cmd::GetProperty>(&c); q && q->reply) q->reply->fulfil(std::nullopt);
}

void CommandQueue::close_senders()
{
    {
        std::lock_guard lock(m_mutex);
        m_senders_closed = true;
    }
    signal_fd(m_fd);
}

bool CommandQueue::senders_closed() const
{
    std::lock_guard lock(m_mutex);
    return m_senders_closed;
}

void PictureGate::taken(const MpvCommand& command)
{
    if (is_load(command)) ++m_loads_taken;
}

void PictureGate::operator()(bool shown)
{
    if (shown) {
        auto queue = m_queue.lock();
        if (queue && queue->loads_pushed() != m_loads_taken) return;
    }
    if (m_listener) m_listener(shown);
}

} // namespace ovz::mpv
