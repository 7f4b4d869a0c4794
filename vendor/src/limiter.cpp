/*
 * Tracks per-key failures and action counts in one map behind a mutex, so every public call locks
 * first. failed records a wrong secret and sets blocked_until_ms, backoff reads that deadline and
 * succeeded clears it. allow counts actions in a fixed window. Both failed and allow call prune to
 * keep the map bounded.
 */
#include "limiter.h"

#include <algorithm>

namespace ovz::vendor {

namespace {
constexpr std::size_t kPruneAbove = 50000;
constexpr std::size_t kHardCap = 500000;
}  // namespace

std::optional<std::int64_t> Limiter::backoff(const std::string& key, std::int64_t now_ms) {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second.blocked_until_ms <= now_ms) return std::nullopt;
  // Rounds up to whole seconds: 1500 ms left answers 2.
  return (it->second.blocked_until_ms - now_ms + 999) / 1000;
}

std::int64_t Limiter::failed(const std::string& key, std::int64_t now_ms) {
  const std::lock_guard lock(mutex_);
  prune(now_ms);
  Entry& e = entries_[key];
  // A failure older than the failure window starts the count again from zero.
  if (now_ms - e.last_failure_ms > std::int64_t{limits_.failure_window_s} * 1000) e.failures = 0;
  ++e.failures;
  e.last_failure_ms = now_ms;
  if (e.failures <= limits_.free_failures) return 0;
  // With free_failures 3 and backoff_first_s 2, the fourth failure waits 2 s, the fifth 4 s and
  // the sixth 8 s, capped at backoff_max_s; the shift never exceeds 20.
  const unsigned doublings = std::min(e.failures - limits_.free_failures - 1, 20u);
  const std::int64_t wait_s = std::min<std::int64_t>(std::int64_t{limits_.backoff_first_s} << doublings, limits_.backoff_max_s);
  e.blocked_until_ms = now_ms + wait_s * 1000;
  return wait_s;
}

void Limiter::succeeded(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  it->second.failures = 0;
  it->second.blocked_until_ms = 0;
}

bool Limiter::allow(const std::string& key, unsigned limit, std::int64_t now_ms) {
  const std::lock_guard lock(mutex_);
  prune(now_ms);
  Entry& e = entries_[key];
  if (now_ms - e.window_start_ms >= std::int64_t{limits_.pair_window_s} * 1000) {
    e.window_start_ms = now_ms;
    e.actions = 0;
  }
  if (e.actions >= limit) return false;
  ++e.actions;
  return true;
}

void Limiter::prune(std::int64_t now_ms) {
  // Runs only on a large map and at most once a second; it drops entries that are not blocked and
  // were unused within the longer window.
  if (entries_.size() < kPruneAbove || now_ms - last_prune_ms_ < 1000) return;
  last_prune_ms_ = now_ms;
  const std::int64_t window = std::int64_t{std::max(limits_.failure_window_s, limits_.pair_window_s)} * 1000;
  std::erase_if(entries_, [&](const auto& item) {
    const Entry& e = item.second;
    return e.blocked_until_ms <= now_ms && now_ms - e.last_failure_ms > window && now_ms - e.window_start_ms > window;
  });
  // A flood of distinct addresses must not grow memory without end.
  if (entries_.size() >= kHardCap) entries_.clear();
}

}  // namespace ovz::vendor
