/*
 * Implements the shared helpers: a secret comparison whose running time follows the lengths only,
 * kernel randomness with uniform integer and text draws, canonical forms and checks for device
 * identity, UTF-8 and control-character tests, host extraction from http URLs, and timestamped
 * JSON log lines. random_text draws through random_below, which reads random_bytes. log_event adds
 * a level and message and hands the object to log_line, whose writes are serialized by one mutex.
 */
#include "util.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace ovz::vendor {

// Example: a = "abc", b = "ab". diff starts at 1 for the length mismatch, and the third byte is
// compared with itself, so the result is false without any early exit.
bool same_secret(std::string_view a, std::string_view b) {
  // Every byte of `a` is visited whatever `b` holds; a length mismatch only decides the result.
  volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Past the end of b, a's own byte is compared with itself, which contributes 0. The outcome is
    // then decided by the length flag alone.
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : static_cast<unsigned char>(a[i]);
    diff = diff | (static_cast<unsigned char>(a[i]) ^ y);
  }
  return diff == 0;
}

void random_bytes(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // getrandom can return fewer bytes than asked for, so the loop advances by whatever arrived. A
    // call interrupted by a signal (EINTR) is simply retried.
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
}

std::uint32_t random_below(std::uint32_t bound) {
  // Rejection sampling keeps the draw uniform.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    std::uint32_t v;
    random_bytes(&v, sizeof v);
    if (v < limit) return v % bound;
  }
}

std::string random_text(std::size_t n, std::string_view alphabet) {
  std::string out;
  out.reserve(n);
  // Each character is an independent uniform draw over the alphabet's positions.
  for (std::size_t i = 0; i < n; ++i) out += alphabet[random_below(static_cast<std::uint32_t>(alphabet.size()))];
  return out;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every non-hex character is skipped as a separator, including letters past f. "not a mac" keeps
// only a, a and c, and three digits give an empty result.
std::string normalise_mac(std::string_view text) {
  std::string hex;
  for (char c : text) {
    if (hex_value(c) < 0) continue;
    // A thirteenth hex digit ends the scan at once. "aa:bb:cc:dd:ee:01:02" is refused this way.
    if (hex.size() == 12) return {};
    hex += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  if (hex.size() != 12) return {};
  std::string mac;
  for (std::size_t i = 0; i < 12; i += 2) {
    if (i) mac += ':';
    mac.append(hex, i, 2);
  }
  return mac;
}

bool valid_device_id(std::string_view id) {
  // The rules are 4 to 64 characters from ASCII letters, digits and . _ : -. "abc" is too short,
  // "has space" fails on the space, and any non-ASCII byte fails, so "ünï-code" is refused.
  if (id.size() < 4 || id.size() > 64) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool valid_device_key(std::string_view key) {
  // Exactly six ASCII digits: "12345" and "12a456" are refused.
  if (key.size() != 6) return false;
  for (char c : key)
    if (c < '0' || c > '9') return false;
  return true;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    // The lead byte gives the sequence length and keeps its payload bits. Example: "é" is C3 A9,
    // so cp = (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80 and therefore accepted. C0 80
    // decodes to 0 and is refused as overlong.
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
    else return false;
    // A lead byte whose continuation bytes would run past the end of the text is refused.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are refused.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool has_control(std::string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    // Tab, newline and carriage return count as control characters, so a name such as "tab\there"
    // is caught. Bytes 0x80–0x9F are not tested here.
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

// Counts lead bytes and steps over continuation bytes (10xxxxxx). With n = 2, "aé b" yields "aé",
// which is three bytes. n = 0 yields an empty string.
std::string take_code_points(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(s.substr(0, i));
}

std::string trim(std::string_view s) {
  // Only ASCII whitespace is trimmed; other Unicode spaces are kept.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string encode_uri_component(std::string_view s) {
  // Each byte is encoded separately with upper-case hex digits. "é" becomes "%C3%A9", and "me &
  // you" becomes "me%20%26%20you".
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
    if (keep) {
      out += c;
    } else {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

std::optional<std::string> http_url_host(std::string_view url) {
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '\\') return std::nullopt;
  }
  std::string_view rest;
  const std::string head = lower(url.substr(0, 8));
  if (head.starts_with("http://")) rest = url.substr(7);
  else if (head.starts_with("https://")) rest = url.substr(8);
  else return std::nullopt;
  // The authority ends at the first '/', '?' or '#'. Any user information up to the last '@' is
  // dropped.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host keeps its brackets in the result, and inside them only hex digits, ':'
  // and '.' are allowed. Example: "[::1]:8080" gives host "[::1]" and port "8080".
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
    for (char c : host.substr(1, host.size() - 2))
      if (hex_value(c) < 0 && c != ':' && c != '.') return std::nullopt;
  } else {
    // Otherwise the first colon splits host from port. Bytes of 0x80 and above pass, so non-ASCII
    // host names are kept as given.
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    for (char c : host) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
      if (!ok) return std::nullopt;
    }
  }
  if (host.empty() || host == "[]") return std::nullopt;
  if (!port.empty()) {
    // A port has at most five digits, so the value cannot overflow before the 65535 check. "99999"
    // passes the length test and fails the range test. An empty port, as in "x.test:", is
    // accepted.
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
  }
  // Only the lower-cased host is returned; the port is dropped.
  return lower(host);
}

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string iso_time(std::int64_t ms) {
  // Whole seconds go to gmtime_r and the remainder becomes the three-digit millisecond field.
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

void log_line(nlohmann::json fields) {
  // One mutex shared by every caller, so each line goes out in a single fwrite without
  // interleaving. The flush pushes it out at once.
  static std::mutex mutex;
  // This timestamp replaces any field named "t" that the caller passed in.
  fields["t"] = iso_time(wall_ms());
  // Replacement keeps a line that carries broken text printable instead of throwing.
  const std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Serialization happens before the lock is taken, so only the write and flush are serialized.
  const std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void log_event(std::string_view level, std::string_view message, nlohmann::json fields) {
  // level and msg replace any caller fields of the same names.
  fields["level"] = level;
  fields["msg"] = message;
  log_line(std::move(fields));
}

}  // namespace ovz::vendor
