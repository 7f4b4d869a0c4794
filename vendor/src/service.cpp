/*
 * Turns parsed HTTP requests into JSON responses for the player app, website sign-in and an admin
 * surface. handle calls route, converts a thrown HttpError or DbError into an error body, and adds
 * CORS and caching headers to every answer. route picks /health, the device API under /api/v1/app/
 * (app key checked first) or /demo/ (bearer token). Device calls and both sign-in functions
 * consult limiter_ per client address and per device or MAC before trusting a secret. Time comes
 * from clock_ in milliseconds.
 */
#include "service.h"

#include <charconv>
#include <stdexcept>

#include "util.h"

namespace ovz::vendor {
namespace {

using nlohmann::json;

// The generated alphabet leaves out I, O, 0 and 1, so eight characters give 32^8 codes;
// valid_pair_code accepts any 4 to 16 of A–Z and 0–9, which covers them.
constexpr std::string_view kPairAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kPairLength = 8;
constexpr std::int64_t kTouchEveryMs = 60000;

// Thrown from anywhere below route and turned into a response by handle; a positive retry_after_s
// becomes a Retry-After header.
struct HttpError : std::runtime_error {
  HttpError(int s, const std::string& m, std::int64_t retry = 0) : std::runtime_error(m), status(s), retry_after_s(retry) {}
  int status;
  std::int64_t retry_after_s;
};

[[noreturn]] void fail(int status, const std::string& message) { throw HttpError(status, message); }

// Invalid UTF-8 in a string is replaced rather than thrown, so odd stored text still serialises.
std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

Response json_response(int status, const json& body) {
  Response r;
  r.status = status;
  r.body = dump(body);
  return r;
}

// Successes are wrapped as {success: true, data: ...} and errors as {success: false, error: ...}.
Response ok(const json& data, int status = 200) { return json_response(status, {{"success", true}, {"data", data}}); }

Response error_response(int status, const std::string& message) {
  return json_response(status, {{"success", false}, {"error", message}});
}

bool valid_pair_code(std::string_view code) {
  if (code.size() < 4 || code.size() > 16) return false;
  for (char c : code)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

json playlist_json(const Playlist& p) {
  return {{"id", p.id}, {"name", p.name}, {"url", p.url}, {"type", p.type}, {"protected", p.is_protected}};
}

}  // namespace

Service::Service(Config config, Store& store, Clock clock)
    : config_(std::move(config)), store_(store), clock_(std::move(clock)), limiter_(config_.limits) {}

// With trust_forwarded_for set, the last X-Forwarded-For entry is used, so "x, y" gives "y". No
// header, or an entry that is empty, too long or holds control characters, falls back to the
// socket peer.
std::string Service::client_address(const Request& req) const {
  if (config_.trust_forwarded_for) {
    const std::string forwarded = req.header("x-forwarded-for");
    if (!forwarded.empty()) {
      const auto comma = forwarded.rfind(',');
      const std::string last = trim(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1));
      if (!last.empty() && last.size() <= 64 && !has_control(last)) return last;
    }
  }
  return req.peer;
}

json Service::device_data(const Device& d) const {
  json lists = json::array();
  // A demo device gets the configured sample playlist first, always with id 1.
  if (d.demo && !config_.sample_playlist_url.empty())
    lists.push_back({{"id", 1}, {"name", config_.sample_playlist_name}, {"url", config_.sample_playlist_url}, {"type", "m3u"}, {"protected", false}});
  for (const auto& p : d.playlists) lists.push_back(playlist_json(p));
  return {{"mac", d.mac}, {"device_key", d.device_key}, {"name", d.name}, {"playlists", lists}};
}

Response Service::handle(const Request& req) {
  Response r;
  // Only HttpError and DbError are caught here; any other exception leaves handle.
  try {
    r = route(req);
  } catch (const HttpError& e) {
    r = error_response(e.status, e.what());
    if (e.retry_after_s > 0) r.headers.emplace_back("Retry-After", std::to_string(e.retry_after_s));
    // The bearer challenge is sent only for the admin paths.
    if (e.status == 401 && req.path.starts_with("/demo/")) r.headers.emplace_back("WWW-Authenticate", "Bearer");
  } catch (const DbError& e) {
    log_event("error", "database error", {{"error", e.what()}, {"path", req.path}});
    r = error_response(503, "the service is temporarily unavailable");
    r.headers.emplace_back("Retry-After", "5");
  }
  // The page also runs in a plain browser that calls the service directly.
  r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  r.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, DELETE, OPTIONS");
  r.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type, X-App-Key, X-App-Proto, X-Device-Id, X-Device-Key");
  r.headers.emplace_back("Access-Control-Max-Age", "600");
  // no-store keeps caches from holding answers, some of which carry device keys.
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

Response Service::route(const Request& req) {
  const std::string& m = req.method;
  // A preflight is answered before the method, header and credential checks, with no content type;
  // handle still adds the CORS headers.
  if (m == "OPTIONS") {
    Response r;
    r.status = 204;
    r.content_type.clear();
    return r;
  }
  if (m != "GET" && m != "HEAD" && m != "POST" && m != "PUT" && m != "DELETE") {
    Response r = error_response(405, "method not allowed");
    r.headers.emplace_back("Allow", "GET, HEAD, POST, PUT, DELETE, OPTIONS");
    return r;
  }
  // Control characters in a header value (a bare CR, NUL) are refused: nothing may smuggle a
  // line break towards a log or another hop.
  for (const auto& [name, value] : req.headers) {
    // Tab is allowed; the error names the header, cut to 40 code points.
    for (char ch : value)
      if (ch != '\t' && (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)) return error_response(400, "invalid header " + take_code_points(name, 40));
  }
  const std::string method = m == "HEAD" ? "GET" : m;
  if (req.path == "/health" && method == "GET") return health();
  constexpr std::string_view api = "/api/v1/app/";
  // op is the rest of the path, so /api/v1/app/pair/code gives pair/code; its health operation is
  // answered before the app key check.
  if (req.path.starts_with(api)) return device_api(req, req.path.substr(api.size()), method);
  if (req.path.starts_with("/demo/")) return admin(req, method);
  return error_response(404, "not found");
}

Response Service::health() {
  try {
    // A store failure is logged and answered 503 here, instead of with handle's generic database
    // message.
    store_.check();
  } catch (const DbError& e) {
    log_event("error", "health check failed", {{"error", e.what()}});
    return error_response(503, "database unavailable");
  }
  return ok({{"status", "ok"}, {"time", iso_time(clock_())}});
}

// --- device API ---------------------------------------------------------------------------------

void Service::check_app(const Request& req) const {
  const std::string key = req.header("x-app-key");
  bool known = false;
  // Every configured key is compared without stopping at a match, and the results are OR-ed.
  for (const auto& k : config_.app_keys) known = same_secret(key, k) || known;
  if (!known) fail(401, "invalid app key");
  // The app key is checked before the version, so a bad key gets 401 even when the version is also
  // wrong.
  if (req.header("x-app-proto") != "1") fail(400, "unsupported protocol version");
}

Response Service::device_api(const Request& req, const std::string& op, const std::string& method) {
  if (op == "health" && method == "GET") return health();
  check_app(req);
  if (op == "register" && method == "POST") return reg(req);
  if (op == "status" && method == "GET") return status(req);
  if (op == "pair/code" && method == "POST") return pair_code(req);
  if (op == "credits" && method == "GET") return credits(req);
  fail(404, "unknown operation");
}

json Service::parse_body(const Request& req) const {
  // A blank body, or valid JSON that is not an object, reads as an empty object, so field lookups
  // simply find nothing.
  if (trim(req.body).empty()) return json::object();
  json j;
  try {
    j = json::parse(req.body);
  } catch (const json::exception&) {
    fail(400, "invalid JSON body");
  }
  return j.is_object() ? j : json::object();
}

// Missing or null gives empty text. Numbers and booleans give their JSON text (42 becomes "42"),
// and arrays and objects are refused. The length limit counts bytes.
std::string Service::text_field(const json& body, const char* key) const {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return {};
  std::string text;
  if (it->is_string()) text = it->get<std::string>();
  else if (it->is_number() || it->is_boolean()) text = it->dump();
  else fail(400, std::string(key) + " must be text");
  if (text.size() > config_.limits.max_field_chars) fail(400, std::string(key) + " is too long");
  if (has_control(text)) fail(400, std::string(key) + " must not hold control characters");
  return text;
}

// Draws values under a fixed three-byte prefix (2^24 in all) until the store has no device with
// that MAC; the loop has no bound. Another insert can still take the MAC before reg stores it.
std::string Service::random_free_mac() {
  for (;;) {
    unsigned char b[3];
    random_bytes(b, sizeof b);
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:7e:da:%02x:%02x:%02x", b[0], b[1], b[2]);
    if (!store_.device_by_mac(mac)) return mac;
  }
}

Response Service::reg(const Request& req) {
  const json body = parse_body(req);
  const std::string id = text_field(body, "device_id");
  if (!valid_device_id(id)) fail(400, "invalid device_id");
  const std::string model = take_code_points(text_field(body, "model"), 60);
  const std::string app_version = take_code_points(text_field(body, "app_version"), 20);
  const std::int64_t now = clock_();
  // An existing device is not re-created; it only gets the touch below.
  if (!store_.device(id)) {
    // A well-formed MAC and key that are free are kept; otherwise fresh ones are handed out, and
    // the player adopts whatever comes back.
    Device d;
    d.device_id = id;
    d.mac = normalise_mac(text_field(body, "mac"));
    if (d.mac.empty() || store_.device_by_mac(d.mac)) d.mac = random_free_mac();
    const std::string key = text_field(body, "device_key");
    // A valid key the player sent is kept; otherwise six random digits are used.
    d.device_key = valid_device_key(key) ? key : random_text(6, "0123456789");
    d.name = model.empty() ? "Dispozitiv" : model;
    d.model = model;
    d.app_version = app_version;
    d.created_ms = d.last_seen_ms = now;
    // mac_taken means another insert won the MAC after the free check, so a new MAC is drawn;
    // after 22 such inserts the call fails with 503. Any other result leaves the loop.
    for (int attempt = 0;; ++attempt) {
      const InsertResult r = store_.insert_device(d);
      if (r != InsertResult::mac_taken) {
        if (r == InsertResult::inserted) log_event("info", "device registered", {{"device_id", id}, {"mac", d.mac}});
        break;
      }
      if (attempt > 20) fail(503, "could not find a free MAC address");
      d.mac = random_free_mac();
    }
  }
  store_.touch(id, model, app_version, now);
  // Reading back returns what the store holds, including a row written by a concurrent
  // registration.
  const auto d = store_.device(id);
  if (!d) fail(404, "device not registered");
  return ok(device_data(*d));
}

Device Service::device_from_headers(const Request& req, const std::string& device_id) {
  // The wait check runs before any database read. An unknown device answers 404 without counting a
  // failure. Only a wrong key counts against both the address and the device.
  const std::string address = client_address(req);
  const std::int64_t now = clock_();
  // The a:, d: and m: prefixes keep address, device and MAC counters apart in one limiter.
  const std::string by_address = "a:" + address;
  const std::string by_device = "d:" + device_id;
  const auto wait = std::max(limiter_.backoff(by_address, now).value_or(0), limiter_.backoff(by_device, now).value_or(0));
  if (wait > 0) {
    log_line({{"audit", "device_key_backoff"}, {"addr", address}, {"device_id", take_code_points(device_id, 64)}, {"retry_after_s", wait}});
    throw HttpError(429, "too many wrong attempts; try again in " + std::to_string(wait) + " s", wait);
  }
  std::optional<Device> d;
  if (valid_device_id(device_id)) d = store_.device(device_id);
  if (!d) fail(404, "device not registered");
  if (!same_secret(req.header("x-device-key"), d->device_key)) {
    const auto a = limiter_.failed(by_address, now);
    const auto b = limiter_.failed(by_device, now);
    log_line({{"audit", "device_key_rejected"}, {"addr", address}, {"device_id", device_id}, {"backoff_s", std::max(a, b)}});
    fail(403, "invalid device key");
  }
  // Success clears the device counter only; the address keeps its failures.
  limiter_.succeeded(by_device);
  return *d;
}

Response Service::status(const Request& req) {
  const auto q = req.query.find("device_id");
  // A missing device_id becomes empty text, which fails validation and gives 404.
  Device d = device_from_headers(req, q == req.query.end() ? std::string() : q->second);
  std::optional<std::string> version;
  if (const auto v = req.query.find("app_version"); v != req.query.end() && !v->second.empty()) {
    if (!valid_utf8(v->second) || has_control(v->second) || v->second.size() > config_.limits.max_field_chars) fail(400, "invalid app_version");
    // A valid version is stored cut to 20 code points.
    version = take_code_points(v->second, 20);
  }
  const std::int64_t now = clock_();
  // Polls are frequent: the last-seen time is written at most once a minute unless the
  // version changed.
  if ((version && *version != d.app_version) || now - d.last_seen_ms >= kTouchEveryMs) store_.touch(d.device_id, std::nullopt, version, now);
  return ok(device_data(d));
}

Response Service::pair_code(const Request& req) {
  const Device d = device_from_headers(req, req.header("x-device-id"));
  const std::string address = client_address(req);
  const std::int64_t now = clock_();
  // The per-device count is taken first. When it refuses, the address is not counted; a refusal by
  // the address still leaves the device action counted.
  if (!limiter_.allow("pd:" + d.device_id, config_.limits.pair_codes_per_device, now) ||
      !limiter_.allow("pa:" + address, config_.limits.pair_codes_per_address, now)) {
    log_line({{"audit", "pair_code_limited"}, {"addr", address}, {"device_id", d.device_id}});
    // Retry-After is the whole window, not the time left in it.
    throw HttpError(429, "too many pairing codes; try again later", config_.limits.pair_window_s);
  }
  store_.prune_pair_codes(now);
  // A new code is drawn until add_pair_code accepts one; it expires kPairSeconds after now.
  for (;;) {
    const std::string code = random_text(kPairLength, kPairAlphabet);
    if (store_.add_pair_code(code, d.device_id, now + kPairSeconds * 1000LL)) return ok({{"cod", code}, {"expira_in", kPairSeconds}});
  }
}

Response Service::credits(const Request& req) {
  // Only authenticates the device; the result is discarded.
  device_from_headers(req, req.header("x-device-id"));
  // Without a movie-database key there is nothing to look up.
  return ok({{"found", false}});
}

// --- website sign-in ----------------------------------------------------------------------------

Service::SignIn Service::sign_in(const std::string& mac_text, const std::string& device_key, const std::string& address) {
  // Returns a SignIn with a status and message instead of throwing. A failure counts against the
  // address and, when a MAC was given, against the MAC.
  const std::int64_t now = clock_();
  const std::string mac = normalise_mac(mac_text);
  const std::string by_address = "a:" + address;
  const std::string by_device = "m:" + mac;
  const auto wait = std::max(limiter_.backoff(by_address, now).value_or(0), limiter_.backoff(by_device, now).value_or(0));
  if (wait > 0) {
    log_line({{"audit", "sign_in_backoff"}, {"addr", address}, {"mac", mac}, {"retry_after_s", wait}});
    return {std::nullopt, 429, "too many wrong attempts; try again in " + std::to_string(wait) + " s", wait};
  }
  std::optional<Device> d;
  if (!mac.empty()) d = store_.device_by_mac(mac);
  // The key is compared even for an unknown MAC, so the answer time does not tell them apart.
  const bool good = same_secret(trim(device_key), d ? d->device_key : std::string("\x01\x02\x03\x04\x05\x06")) && d;
  if (!good) {
    const auto a = limiter_.failed(by_address, now);
    const auto b = mac.empty() ? 0 : limiter_.failed(by_device, now);
    log_line({{"audit", "sign_in_rejected"}, {"addr", address}, {"mac", mac}, {"backoff_s", std::max(a, b)}});
    return {std::nullopt, 403, "MAC address or device key is wrong", 0};
  }
  // The MAC counter is cleared; the address keeps its failures.
  limiter_.succeeded(by_device);
  log_line({{"audit", "sign_in"}, {"addr", address}, {"mac", mac}, {"by", "key"}});
  return {d, 200, {}, 0};
}

Service::SignIn Service::sign_in_by_code(const std::string& code_text, const std::string& address) {
  const std::int64_t now = clock_();
  const std::string by_address = "a:" + address;
  // Only the address is limited, since no device is known before the code is read.
  if (const auto wait = limiter_.backoff(by_address, now)) {
    log_line({{"audit", "sign_in_backoff"}, {"addr", address}, {"retry_after_s", *wait}});
    return {std::nullopt, 429, "too many wrong attempts; try again in " + std::to_string(*wait) + " s", *wait};
  }
  std::string code = trim(code_text);
  // Codes are upper-cased, so one typed in lower case still matches.
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::optional<std::string> owner;
  // Text that fails valid_pair_code counts as a failure without a store lookup; a valid code goes
  // to take_pair_code with the current time.
  if (valid_pair_code(code)) owner = store_.take_pair_code(code, now);
  std::optional<Device> d;
  if (owner) d = store_.device(*owner);
  // An unknown or expired code and a code whose device is gone get the same 404 and one address
  // failure.
  if (!d) {
    const auto wait = limiter_.failed(by_address, now);
    log_line({{"audit", "pair_code_rejected"}, {"addr", address}, {"backoff_s", wait}});
    return {std::nullopt, 404, "this pairing code has expired; scan the QR code again", 0};
  }
  log_line({{"audit", "sign_in"}, {"addr", address}, {"mac", d->mac}, {"by", "pair_code"}});
  return {d, 200, {}, 0};
}

// --- admin and test surface ---------------------------------------------------------------------

Playlist Service::build_playlist(const json& body) {
  const std::string type_text = text_field(body, "type");
  // xtream is accepted as another name for xc; any other type is refused.
  const std::string type = type_text == "m3u" ? "m3u" : (type_text == "xc" || type_text == "xtream") ? "xc" : "";
  if (type.empty()) fail(400, "type must be \"xc\" or \"m3u\"");
  std::string url = trim(text_field(body, "url"));
  if (url.empty() && type == "xc") {
    std::string server = trim(text_field(body, "server"));
    while (!server.empty() && server.back() == '/') server.pop_back();
    if (!server.empty() && !lower(server).starts_with("http://") && !lower(server).starts_with("https://")) server = "http://" + server;
    const std::string user = text_field(body, "username");
    const std::string password = text_field(body, "password");
    const std::string token = text_field(body, "token");
    if (server.empty() || user.empty() || (password.empty() && token.empty())) fail(400, "server, username and password are required");
    const std::string secret = !password.empty() ? "password=" + encode_uri_component(password) : "token=" + encode_uri_component(token);
    url = server + "/get.php?username=" + encode_uri_component(user) + "&" + secret + "&type=m3u_plus&output=ts";
  }
  const auto host = http_url_host(url);
  // Every URL, given or built, must have an http or https host and be at most 2048 bytes.
  if (!host || url.size() > 2048) fail(400, "the playlist URL must be http or https");
  Playlist p;
  p.type = type;
  p.url = url;
  p.name = take_code_points(trim(text_field(body, "name")), 80);
  // Without a name, one is made from the type and host, as in "M3U " plus the host.
  if (p.name.empty()) p.name = (type == "xc" ? "Xtream " : "M3U ") + *host;
  const auto prot = body.find("protected");
  // A boolean counts as given, a number when not zero, a string when not empty, and any other
  // non-null value as true; missing or null is false.
  p.is_protected = prot != body.end() && (prot->is_boolean() ? prot->get<bool>() : prot->is_number() ? prot->get<double>() != 0 : prot->is_string() ? !prot->get<std::string>().empty() : !prot->is_null());
  p.added_ms = clock_();
  return p;
}

Device Service::device_for_admin(const json& body) {
  // A non-empty device_id wins over mac, and an invalid id gives 404 without a lookup. device_key
  // is checked only when present; a non-string key is compared as its JSON text.
  const std::string id = text_field(body, "device_id");
  std::optional<Device> d;
  if (!id.empty()) {
    if (valid_device_id(id)) d = store_.device(id);
  } else {
    const std::string mac = normalise_mac(text_field(body, "mac"));
    if (!mac.empty()) d = store_.device_by_mac(mac);
  }
  if (!d) fail(404, "device not registered");
  if (body.contains("device_key")) {
    const auto& k = body.at("device_key");
    const std::string key = k.is_string() ? k.get<std::string>() : k.dump();
    if (!same_secret(key, d->device_key)) fail(403, "invalid device key");
  }
  return *d;
}

Response Service::admin(const Request& req, const std::string& method) {
  // With no admin token configured, every /demo/ path answers 404.
  if (config_.admin_token.empty()) return error_response(404, "not found");
  const std::string auth = req.header("authorization");
  constexpr std::string_view bearer = "Bearer ";
  // The Bearer prefix is matched case-sensitively, with a single space.
  if (!auth.starts_with(bearer) || !same_secret(auth.substr(bearer.size()), config_.admin_token)) {
    log_line({{"audit", "admin_rejected"}, {"addr", client_address(req)}, {"path", req.path}});
    fail(401, "admin token required");
  }
  const std::string& p = req.path;
  if (p == "/demo/state" && method == "GET") return json_response(200, store_.dump());
  if (p == "/demo/reset" && method == "POST") {
    store_.reset();
    log_line({{"audit", "admin_reset"}, {"addr", client_address(req)}});
    return ok(json::object());
  }
  if (p == "/demo/playlists" && method == "POST") {
    const json body = parse_body(req);
    const Device d = device_for_admin(body);
    const auto added = store_.add_playlist(d.device_id, build_playlist(body));
    if (!added) fail(404, "device not registered");
    json out = playlist_json(*added);
    out["added"] = iso_time(added->added_ms);
    return ok(out, 201);
  }
  constexpr std::string_view one = "/demo/playlists/";
  if (p.starts_with(one) && method == "DELETE") {
    const std::string_view digits = std::string_view(p).substr(one.size());
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The id must be plain decimal digits. from_chars would accept a leading minus, so that is
    // refused explicitly, and an out-of-range value also gives 404.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || digits.front() == '-') return error_response(404, "not found");
    if (!store_.delete_playlist(id)) fail(404, "no such playlist");
    return ok(json::object());
  }
  if (p == "/demo/devices" && method == "POST") {
    const json body = parse_body(req);
    json who = json::object();
    // Only device_id and mac are copied, so device_key is never checked on this path.
    if (body.contains("device_id")) who["device_id"] = body.at("device_id");
    if (body.contains("mac")) who["mac"] = body.at("mac");
    const Device d = device_for_admin(who);
    std::optional<bool> demo;
    // demo and name change only when given as a boolean and a string; name is cut to 60 code
    // points.
    if (const auto it = body.find("demo"); it != body.end() && it->is_boolean()) demo = it->get<bool>();
    std::optional<std::string> name;
    if (const auto it = body.find("name"); it != body.end() && it->is_string()) name = take_code_points(text_field(body, "name"), 60);
    store_.update_device(d.device_id, demo, name);
    return ok(device_data(*store_.device(d.device_id)));
  }
  return error_response(404, "not found");
}

}  // namespace ovz::vendor
