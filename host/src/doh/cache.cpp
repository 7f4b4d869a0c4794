#include "doh/cache.h"

namespace ovz::doh {

std::optional<std::vector<std::string>> AnswerCache::lookup(const std::string& name, Clock::time_point now) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(name);
    if (it == m_entries.end() || it->second.expiry <= now) return std::nullopt;
    return it->second.addresses;
}

void AnswerCache::insert(const std::string& name, std::vector<std::string> addresses, Clock::time_point expiry, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= capacity) {
        std::erase_if(m_entries, [now](const auto& kv) { return kv.second.expiry <= now; });
        if (m_entries.size() >= capacity) m_entries.clear();
    }
    m_entries[name] = Entry { std::move(addresses), expiry };
}

void AnswerCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

size_t AnswerCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace ovz::doh
