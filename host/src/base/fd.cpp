#include "base/fd.h"

#include <unistd.h>

namespace ovz {

void Fd::reset(int fd) noexcept
{
    // close() is not retried on EINTR: on Linux the descriptor is released either way.
    if (m_fd >= 0 && m_fd != fd) ::close(m_fd);
    m_fd = fd;
}

} // namespace ovz
