#pragma once
// Slows down guessing: wrong secrets per key (an address, a device) lead to a doubling wait, and
// counted actions (pair codes) are capped per window. Kept in memory; a restart forgets it.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "config.h"

namespace ovz::vendor {

class Limiter {
 public:
  explicit Limiter(const Limits& limits) : limits_(limits) {}

  // Seconds to wait before `key` may try a secret again; nothing when it may try now.
  std::optional<std::int64_t> backoff(const std::string& key, std::int64_t now_ms);
  // A wrong secret for `key`; answers the wait it now has (0 while failures are still free).
  std::int64_t failed(const std::string& key, std::int64_t now_ms);
  void succeeded(const std::string& key);

  // Counts one action for `key`; false when `limit` actions were already counted in the window.
  bool allow(const std::string& key, unsigned limit, std::int64_t now_ms);

 private:
  struct Entry {
    unsigned failures = 0;
    std::int64_t last_failure_ms = 0;
    std::int64_t blocked_until_ms = 0;
    unsigned actions = 0;
    std::int64_t window_start_ms = 0;
  };
  void prune(std::int64_t now_ms);

  Limits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::int64_t last_prune_ms_ = 0;
};

}  // namespace ovz::vendor
