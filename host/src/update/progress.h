#pragma once
// The download's running total and the percentages it reports. The transfer callbacks may run on
// any worker, so the total lives under its own lock.

#include <cstdint>
#include <mutex>
#include <optional>

namespace ovz::update {

class DownloadProgress {
public:
    // `total`: the announced size in bytes; absent (or zero) when the server did not say.
    explicit DownloadProgress(std::optional<uint64_t> total) : m_total(total) { }

    // Adds one received chunk; answers the percentage to report, min(received * 100 / total, 100)
    // in whole numbers, or nothing when the size is unknown.
    std::optional<int> add(uint64_t chunk_bytes);

    uint64_t received() const;

private:
    mutable std::mutex m_mutex; // guards m_received
    uint64_t m_received = 0;
    const std::optional<uint64_t> m_total;
};

} // namespace ovz::update
