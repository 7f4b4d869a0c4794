#include "update/progress.h"

#include <algorithm>

namespace ovz::update {

std::optional<int> DownloadProgress::add(uint64_t chunk_bytes)
{
    uint64_t received;
    {
        std::lock_guard lock(m_mutex);
        m_received += chunk_bytes;
        received = m_received;
    }
    if (!m_total || *m_total == 0) return std::nullopt;
    // received * 100 cannot overflow for any size a download could have; the division comes last
    // so that 999 of 1000 bytes is 99, not 100.
    uint64_t percent = received >= *m_total ? 100 : received * 100 / *m_total;
    return static_cast<int>(std::min<uint64_t>(percent, 100));
}

uint64_t DownloadProgress::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

} // namespace ovz::update
