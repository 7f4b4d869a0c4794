#pragma once
// The DoH answer cache: host name (lower case) to addresses and an expiry instant. Bounded to 256
// entries: a full cache first drops its expired entries and, if still full, starts over empty.
// The clock is passed in so the rules can be checked without waiting.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovz::doh {

class AnswerCache {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t capacity = 256;

    // A copy of the addresses when the entry exists and expires later than `now`. An expired
    // entry stays in place until an insertion needs the room.
    std::optional<std::vector<std::string>> lookup(const std::string& name, Clock::time_point now) const;
    void insert(const std::string& name, std::vector<std::string> addresses, Clock::time_point expiry, Clock::time_point now);
    void clear();
    size_t size() const;

private:
    struct Entry {
        std::vector<std::string> addresses;
        Clock::time_point expiry;
    };
    mutable std::mutex m_mutex; // guards m_entries
    std::map<std::string, Entry> m_entries;
};

} // namespace ovz::doh
