#pragma once
// The one owning file descriptor of the host: move-only, closes what it holds when it goes.

namespace ovz {

class Fd {
public:
    Fd() noexcept = default;
    explicit Fd(int fd) noexcept : m_fd(fd) { }
    Fd(Fd&& other) noexcept : m_fd(other.release()) { }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    // The descriptor, still owned; -1 when there is none.
    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership: the caller closes what this answers.
    int release() noexcept
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

    // Closes the descriptor held (if any) and takes `fd` instead.
    void reset(int fd = -1) noexcept;

private:
    int m_fd = -1;
};

} // namespace ovz
