/*
 * Builds the vendor Config in layers. The struct's defaults come first, then the JSON file if a
 * path is given, then the OVZ_VENDOR_* variables, and finally range checks on the result. Every
 * JSON object level is checked against its list of known keys, so a misspelled setting stops the
 * load instead of being ignored. Every problem is thrown as std::runtime_error with a message
 * naming the setting.
 */
#include "config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace ovz::vendor {
namespace {

using nlohmann::json;

// An absent key leaves the default in place. A value of the wrong JSON type, such as "threads":
// "4", becomes an error naming the key instead of a json exception.
template <class T>
void read(const json& j, const char* key, T& out) {
  if (!j.contains(key)) return;
  try {
    out = j.at(key).get<T>();
  } catch (const json::exception&) {
    throw std::runtime_error(std::string("config: \"") + key + "\" has the wrong type");
  }
}

// Compares every key in the object with the allowed names; where goes into the message so the user
// can tell which level holds the unknown key.
void only_known(const json& j, std::initializer_list<const char*> keys, const char* where) {
  for (const auto& [k, v] : j.items()) {
    bool known = false;
    for (const char* name : keys) known = known || k == name;
    if (!known) throw std::runtime_error(std::string("config: unknown setting \"") + k + "\" in " + where);
  }
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so VAR= does not clear a setting.
  return v && *v ? v : nullptr;
}

unsigned env_unsigned(const char* name, unsigned fallback) {
  const char* v = env(name);
  if (!v) return fallback;
  char* end = nullptr;
  const unsigned long n = std::strtoul(v, &end, 10);
  // Text after the digits is refused: for example "4x" leaves end on 'x'. Anything above 1000000
  // gets the same message; the stricter thread range is checked in load_config.
  if (*end || n > 1000000) throw std::runtime_error(std::string(name) + " must be a number");
  return static_cast<unsigned>(n);
}

std::vector<std::string> split_keys(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  // Empty items are dropped, so "a,,b," gives {"a","b"}.
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

std::string read_token_file(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot read the admin token file ") + path);
  std::string token;
  // Only the first line is taken, so a trailing newline in the file is not part of the token.
  std::getline(in, token);
  return token;
}

}  // namespace

Config load_config(const std::string& path) {
  Config c;
  if (!path.empty()) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the configuration file " + path);
    json j;
    try {
      j = json::parse(in);
    } catch (const json::exception& e) {
      throw std::runtime_error("config: " + path + " is not valid JSON: " + e.what());
    }
    if (!j.is_object()) throw std::runtime_error("config: " + path + " must hold an object");
    only_known(j, {"listen", "database", "app_keys", "admin_token", "admin_token_file", "sample_playlist", "movie_db", "threads",
                   "connection_timeout_s", "shutdown_grace_s", "trust_forwarded_for", "limits"},
               "the top level");
    read(j, "listen", c.listen);
    read(j, "database", c.database);
    read(j, "app_keys", c.app_keys);
    read(j, "admin_token", c.admin_token);
    // Read after admin_token, so a token file replaces an inline token.
    if (j.contains("admin_token_file")) c.admin_token = read_token_file(j.at("admin_token_file").get<std::string>().c_str());
    if (j.contains("sample_playlist")) {
      const auto& s = j.at("sample_playlist");
      // null turns the sample list off, since an empty URL means no sample list.
      if (s.is_null()) {
        c.sample_playlist_url.clear();
      } else {
        only_known(s, {"name", "url"}, "\"sample_playlist\"");
        read(s, "name", c.sample_playlist_name);
        read(s, "url", c.sample_playlist_url);
      }
    }
    if (j.contains("movie_db")) {
      const auto& m = j.at("movie_db");
      only_known(m, {"api_key", "url"}, "\"movie_db\"");
      read(m, "api_key", c.movie_db_key);
      read(m, "url", c.movie_db_url);
    }
    read(j, "threads", c.threads);
    read(j, "connection_timeout_s", c.connection_timeout_s);
    read(j, "shutdown_grace_s", c.shutdown_grace_s);
    read(j, "trust_forwarded_for", c.trust_forwarded_for);
    if (j.contains("limits")) {
      const auto& l = j.at("limits");
      only_known(l, {"max_body_bytes", "max_field_chars", "free_failures", "backoff_first_s", "backoff_max_s", "failure_window_s",
                     "pair_codes_per_device", "pair_codes_per_address", "pair_window_s"},
                 "\"limits\"");
      read(l, "max_body_bytes", c.limits.max_body_bytes);
      read(l, "max_field_chars", c.limits.max_field_chars);
      read(l, "free_failures", c.limits.free_failures);
      read(l, "backoff_first_s", c.limits.backoff_first_s);
      read(l, "backoff_max_s", c.limits.backoff_max_s);
      read(l, "failure_window_s", c.limits.failure_window_s);
      read(l, "pair_codes_per_device", c.limits.pair_codes_per_device);
      read(l, "pair_codes_per_address", c.limits.pair_codes_per_address);
      read(l, "pair_window_s", c.limits.pair_window_s);
    }
  }
  // Environment variables override the file. Only the settings listed here have a variable.
  if (const char* v = env("OVZ_VENDOR_LISTEN")) c.listen = v;
  if (const char* v = env("OVZ_VENDOR_DATABASE")) c.database = v;
  if (const char* v = env("OVZ_VENDOR_APP_KEYS")) c.app_keys = split_keys(v);
  if (const char* v = env("OVZ_VENDOR_ADMIN_TOKEN")) c.admin_token = v;
  // Comes after OVZ_VENDOR_ADMIN_TOKEN, so the file wins when both are set.
  if (const char* v = env("OVZ_VENDOR_ADMIN_TOKEN_FILE")) c.admin_token = read_token_file(v);
  if (const char* v = env("OVZ_VENDOR_SAMPLE_PLAYLIST_URL")) c.sample_playlist_url = v;
  if (const char* v = env("OVZ_VENDOR_MOVIE_DB_KEY")) c.movie_db_key = v;
  if (const char* v = env("OVZ_VENDOR_MOVIE_DB_URL")) c.movie_db_url = v;
  // env_unsigned falls back to the value from the file or the default when the variable is unset
  // or empty.
  c.threads = env_unsigned("OVZ_VENDOR_THREADS", c.threads);

  // The checks run after every layer, so an environment variable can supply what the file lacks.
  if (c.app_keys.empty()) throw std::runtime_error("config: no accepted application keys (\"app_keys\" or OVZ_VENDOR_APP_KEYS)");
  // An empty token is allowed, and it leaves the admin surface off; any other token needs at least
  // 16 characters.
  if (!c.admin_token.empty() && c.admin_token.size() < 16) throw std::runtime_error("config: the admin token must be at least 16 characters");
  // For example, OVZ_VENDOR_THREADS=300 passes env_unsigned but is refused here.
  if (c.threads == 0 || c.threads > 256) throw std::runtime_error("config: \"threads\" must be between 1 and 256");
  if (c.limits.max_body_bytes < 1024) throw std::runtime_error("config: \"limits.max_body_bytes\" must be at least 1024");
  return c;
}

}  // namespace ovz::vendor
