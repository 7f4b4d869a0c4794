#pragma once
// The service's settings: a JSON file, then environment variables over it.
#include <cstdint>
#include <string>
#include <vector>

namespace ovz::vendor {

struct Limits {
  std::size_t max_body_bytes = 64 * 1024;
  std::size_t max_field_chars = 4096;
  // Sign-in: wrong device keys allowed per device and per address before back-off starts; the
  // back-off doubles from `backoff_first_s` up to `backoff_max_s`; failures are forgotten after
  // `failure_window_s` without one.
  unsigned free_failures = 5;
  unsigned backoff_first_s = 2;
  unsigned backoff_max_s = 900;
  unsigned failure_window_s = 900;
  // Pair codes: at most this many per device and per address in `pair_window_s`.
  unsigned pair_codes_per_device = 20;
  unsigned pair_codes_per_address = 120;
  unsigned pair_window_s = 600;
};

struct Config {
  std::string listen = "127.0.0.1:8480";
  std::string database = "sqlite:orvenza-vendor.db";
  std::vector<std::string> app_keys;
  std::string admin_token;  // empty: the admin surface is off
  std::string sample_playlist_name = "Demo";
  std::string sample_playlist_url;  // empty: no sample list
  std::string movie_db_key;
  std::string movie_db_url = "https://api.themoviedb.org/3/";
  unsigned threads = 4;
  unsigned connection_timeout_s = 30;
  unsigned shutdown_grace_s = 20;
  // Behind a reverse proxy the client's address is the last entry of X-Forwarded-For.
  bool trust_forwarded_for = false;
  Limits limits;
};

// Reads `path` (when not empty), then the OVZ_VENDOR_* environment variables. Throws
// std::runtime_error with a message naming the bad setting.
Config load_config(const std::string& path);

}  // namespace ovz::vendor
