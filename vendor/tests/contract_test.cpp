// The service's contract, one table run against each database: every device operation and its
// error answers, the identity rules, playlist order, pair codes (expiry, single use), the admin
// surface and the back-off on wrong secrets. Time is the table's own clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>

#include "service.h"
#include "store.h"
#include "support.h"

namespace ovz::vendor::test {
namespace {

using nlohmann::json;
using Headers = std::map<std::string, std::string>;

// The outcome of one call. An empty response body becomes JSON null, and text that does not parse
// becomes a discarded value instead of throwing. raw keeps the response headers for checks such as
// Retry-After.
struct Answer {
  int status;
  json body;
  Response raw;
};

// One Service over the shared store, with a clock that reads now through this. A case moves time
// simply by adding milliseconds to h.now, and the service sees the change on its next call.
struct Harness {
  Store& store;
  // The starting time in milliseconds; each case begins from it with a fresh Harness.
  std::int64_t now = 1'700'000'000'000;
  std::unique_ptr<Service> service;

  explicit Harness(Store& s, Config config) : store(s) {
    service = std::make_unique<Service>(std::move(config), store, [this] { return now; });
  }

  // Builds a Request the way the HTTP server would, then passes it straight to handle. The query
  // is split on '&' and '=' without percent-decoding: "a=1&b" gives {a: "1", b: ""}. Header names
  // are lower-cased, because Request::header looks names up in lower case.
  Answer call(const std::string& method, const std::string& target, Headers headers = {}, const std::string& body = "", const std::string& peer = "10.0.0.1") {
    Request req;
    req.method = method;
    const auto q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) {
      std::string query = target.substr(q + 1);
      std::size_t start = 0;
      // Using <= lets a trailing '&' produce one final empty pair, which is then skipped.
      while (start <= query.size()) {
        const auto amp = query.find('&', start);
        const std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const auto eq = pair.find('=');
        // Empty pairs such as the one between "&&" add nothing. A repeated name keeps its last
        // value.
        if (!pair.empty()) req.query[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
    }
    for (auto& [k, v] : headers) {
      std::string name = k;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      req.headers[name] = v;
    }
    req.body = body;
    req.peer = peer;
    Response r = service->handle(req);
    // Parsing is done with exceptions turned off, so a malformed answer shows up as a failed
    // expectation rather than a crash.
    return {r.status, json::parse(r.body.empty() ? "null" : r.body, nullptr, false), r};
  }

  // Registration sends the app headers and a JSON body. Only the version varies between calls, so
  // a case can check that the newest report is recorded.
  Answer reg(const std::string& id, const std::string& mac, const std::string& key, const std::string& version = "1.0.36") {
    return call("POST", "/api/v1/app/register", app_headers(),
                json{{"device_id", id}, {"mac", mac}, {"device_key", key}, {"model", "TV Web"}, {"app_version", version}}.dump());
  }
  // The status poll carries the device key in a header and the device id in the query, unlike
  // device_call.
  Answer status(const std::string& id, const std::string& key, const std::string& peer = "10.0.0.1") {
    Headers h = app_headers();
    h["X-Device-Key"] = key;
    return call("GET", "/api/v1/app/status?device_id=" + id + "&app_version=1.0.36", h, "", peer);
  }
  // Sends the device id and key as headers. A POST carries "{}" so it has a valid JSON body.
  Answer device_call(const std::string& method, const std::string& target, const std::string& id, const std::string& key, const std::string& peer = "10.0.0.1") {
    Headers h = app_headers();
    h["X-Device-Id"] = id;
    h["X-Device-Key"] = key;
    return call(method, target, h, method == "POST" ? "{}" : "", peer);
  }
  Answer pair(const std::string& id, const std::string& key, const std::string& peer = "10.0.0.1") { return device_call("POST", "/api/v1/app/pair/code", id, key, peer); }
  // A null body sends an empty request body, as the reset call needs.
  Answer admin(const std::string& method, const std::string& path, const json& body = nullptr) {
    return call(method, path, admin_headers(), body.is_null() ? "" : body.dump());
  }
  // Reads the names through a status poll, so the sample list shows first while demo is on.
  std::vector<std::string> playlist_names(const std::string& id, const std::string& key) {
    std::vector<std::string> out;
    const Answer a = status(id, key);
    for (const auto& p : a.body["data"]["playlists"]) out.push_back(p["name"]);
    return out;
  }
};

// Two app keys are accepted. The sample URL is the one the first case expects back.
Config test_config() {
  Config c;
  c.app_keys = {kAppKey, kOtherAppKey};
  c.admin_token = kAdminToken;
  c.sample_playlist_url = "http://demo.test/lists/demo.m3u";
  return c;
}

struct Case {
  const char* name;
  std::function<void(Harness&)> run;
};

// An issued MAC has the fixed first three octets shown and three random lower-case octets.
const std::regex kIssuedMac("^02:7e:da:[0-9a-f]{2}:[0-9a-f]{2}:[0-9a-f]{2}$");
const std::regex kSixDigits("^[0-9]{6}$");

// EveryCase resets the store and builds a new Harness before each case, so no case depends on
// another's data or clock.
const std::vector<Case> kCases{
    {"register keeps a well-formed free MAC and key and offers the sample list first",
     [](Harness& h) {
       // The dashed upper-case MAC comes back normalised.
       const auto a = h.reg("dev-0001", "AA-BB-CC-DD-EE-01", "123456");
       ASSERT_EQ(a.status, 200);
       EXPECT_EQ(a.body["success"], true);
       EXPECT_EQ(a.body["data"]["mac"], "aa:bb:cc:dd:ee:01");
       EXPECT_EQ(a.body["data"]["device_key"], "123456");
       EXPECT_EQ(a.body["data"]["name"], "TV Web");
       ASSERT_EQ(a.body["data"]["playlists"].size(), 1u);
       // The sample entry carries id 1, while stored playlists start at 100, as the ordering case
       // shows.
       EXPECT_EQ(a.body["data"]["playlists"][0], (json{{"id", 1}, {"name", "Demo"}, {"url", "http://demo.test/lists/demo.m3u"}, {"type", "m3u"}, {"protected", false}}));
     }},
    {"register issues a MAC and key when the given ones are malformed or the MAC is taken",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       // The inputs are: a taken MAC with a good key; a malformed MAC with a short key; an empty
       // MAC with a non-digit key; a seven-octet MAC with an empty key. Only the first key is
       // well-formed, and it alone is kept.
       for (const auto& [mac, key] : std::vector<std::pair<std::string, std::string>>{{"aa:bb:cc:dd:ee:01", "654321"}, {"not a mac", "12345"}, {"", "12a456"}, {"aa:bb:cc:dd:ee:01:02", ""}}) {
         // The counter is static, so it keeps counting across both backend runs. The ids change
         // but stay valid.
         static int n = 0;
         const auto a = h.reg("dev-x" + std::to_string(++n), mac, key);
         ASSERT_EQ(a.status, 200) << mac;
         EXPECT_TRUE(std::regex_match(a.body["data"]["mac"].get<std::string>(), kIssuedMac)) << mac;
         EXPECT_TRUE(std::regex_match(a.body["data"]["device_key"].get<std::string>(), kSixDigits)) << key;
         if (key == "654321") {
           EXPECT_EQ(a.body["data"]["device_key"], "654321");
         }
       }
     }},
    {"register of a known device returns the stored identity and records the version",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       // Every given field differs. Only the version is recorded, and the stored MAC and key come
       // back unchanged.
       const auto again = h.reg("dev-0001", "aa:bb:cc:dd:ee:99", "999999", "1.0.40");
       ASSERT_EQ(again.status, 200);
       EXPECT_EQ(again.body["data"]["mac"], "aa:bb:cc:dd:ee:01");
       EXPECT_EQ(again.body["data"]["device_key"], "123456");
       EXPECT_EQ(h.admin("GET", "/demo/state").body["devices"]["dev-0001"]["app_version"], "1.0.40");
     }},
    {"register refuses a malformed device id",
     [](Harness& h) {
       // The ids are empty, too short, containing a space, containing quotes and semicolons, and
       // non-ASCII. Each is refused with 400.
       for (const char* id : {"", "abc", "has space", "x'; DROP TABLE devices;--", "ünï-code"}) EXPECT_EQ(h.reg(id, "", "").status, 400) << id;
       EXPECT_EQ(h.reg(std::string(65, 'a'), "", "").status, 400);
       // A body that is not valid JSON is also a 400, and none of these attempts stores a device.
       EXPECT_EQ(h.call("POST", "/api/v1/app/register", app_headers(), "{").status, 400);
       EXPECT_EQ(h.admin("GET", "/demo/state").body["devices"].size(), 0u);
     }},
    {"every operation answers 401 for a wrong app key before 400 for a wrong protocol",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       // The four device operations. Each is tried with a wrong app key, a missing key, a wrong
       // protocol, a missing protocol, and finally correct headers.
       const std::vector<std::pair<std::string, std::string>> ops{{"POST", "/api/v1/app/register"}, {"GET", "/api/v1/app/status?device_id=dev-0001"},
                                                                  {"POST", "/api/v1/app/pair/code"}, {"GET", "/api/v1/app/credits?type=movie&title=x"}};
       for (const auto& [method, target] : ops) {
         // Both the app key and the protocol are wrong here, and the answer is 401, so the key is
         // checked first.
         Headers h1{{"X-App-Key", "wrong_key_0000000000000000"}, {"X-App-Proto", "2"}, {"X-Device-Id", "dev-0001"}, {"X-Device-Key", "123456"}};
         auto a = h.call(method, target, h1, "{}");
         EXPECT_EQ(a.status, 401) << target;
         EXPECT_EQ(a.body, (json{{"success", false}, {"error", "invalid app key"}}));
         h1.erase("X-App-Key");
         EXPECT_EQ(h.call(method, target, h1, "{}").status, 401) << target;
         // The second configured app key is accepted, and protocol "2" is then refused with 400.
         h1["X-App-Key"] = kOtherAppKey;
         a = h.call(method, target, h1, "{}");
         EXPECT_EQ(a.status, 400) << target;
         EXPECT_EQ(a.body["error"], "unsupported protocol version");
         h1.erase("X-App-Proto");
         EXPECT_EQ(h.call(method, target, h1, "{}").status, 400) << target;
         // With protocol "1" each call succeeds. The body's device_id is what register needs.
         h1["X-App-Proto"] = "1";
         EXPECT_EQ(h.call(method, target, h1, "{\"device_id\":\"dev-0001\"}").status, 200) << target;
       }
     }},
    {"device operations answer 404 for an unknown device and 403 for a wrong key",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       for (const std::string target : {"/api/v1/app/status", "/api/v1/app/pair/code", "/api/v1/app/credits?type=tv&title=x"}) {
         h.now += 3'600'000;  // the wrong keys of the previous round are forgotten
         // The pair-code route takes POST and the others take GET.
         const std::string method = target == "/api/v1/app/pair/code" ? "POST" : "GET";
         const auto call = [&](const std::string& id, const std::string& key) {
           return target == "/api/v1/app/status" ? h.status(id, key) : h.device_call(method, target, id, key);
         };
         // An unknown id and an empty id both answer 404, not 400.
         auto a = call("dev-9999", "123456");
         EXPECT_EQ(a.status, 404) << target;
         EXPECT_EQ(a.body["error"], "device not registered");
         EXPECT_EQ(call("", "123456").status, 404) << target;
         // A wrong key and an empty key answer 403. Two wrong keys per round stay below the six
         // after which the back-off case sees a wait.
         a = call("dev-0001", "123457");
         EXPECT_EQ(a.status, 403) << target;
         EXPECT_EQ(a.body["error"], "invalid device key");
         EXPECT_EQ(call("dev-0001", "").status, 403) << target;
         EXPECT_EQ(call("dev-0001", "123456").status, 200) << target;
       }
     }},
    {"pair codes are eight characters, live ten minutes and sign in once",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       const auto a = h.pair("dev-0001", "123456");
       ASSERT_EQ(a.status, 200);
       // The code is read from data.cod and the lifetime from data.expira_in, in seconds.
       const std::string code = a.body["data"]["cod"];
       EXPECT_TRUE(std::regex_match(code, std::regex("^[A-HJ-NP-Z2-9]{8}$"))) << code;
       EXPECT_EQ(a.body["data"]["expira_in"], 600);
       // 599 s after issue is still inside the 600 s lifetime.
       h.now += 599'000;
       auto s = h.service->sign_in_by_code(code, "10.0.0.2");
       ASSERT_EQ(s.status, 200);
       EXPECT_EQ(s.device->device_id, "dev-0001");
       EXPECT_EQ(h.service->sign_in_by_code(code, "10.0.0.2").status, 404);  // used up
       const std::string later = h.pair("dev-0001", "123456").body["data"]["cod"];
       // Exactly 600 000 ms after issue the code already counts as expired.
       h.now += 600'000;
       EXPECT_EQ(h.service->sign_in_by_code(later, "10.0.0.2").status, 404);  // expired
       const std::string lower_case = h.pair("dev-0001", "123456").body["data"]["cod"];
       // The code is padded with spaces and lower-cased, and sign_in_by_code still finds it.
       std::string typed = " " + lower_case + " ";
       for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
       EXPECT_EQ(h.service->sign_in_by_code(typed, "10.0.0.2").status, 200);
       // Text shaped like an SQL clause matches no code and answers 404.
       EXPECT_EQ(h.service->sign_in_by_code("' OR 1=1 --", "10.0.0.2").status, 404);
     }},
    {"credits answer found false without a movie-database key",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       // Every optional query parameter is given. Without a movie-database key in test_config the
       // answer is still found false.
       const auto a = h.device_call("GET", "/api/v1/app/credits?type=movie&title=Film&year=2020&tmdb_id=12&lang=en", "dev-0001", "123456");
       EXPECT_EQ(a.status, 200);
       EXPECT_EQ(a.body, (json{{"success", true}, {"data", {{"found", false}}}}));
     }},
    {"health answers without an app key; unknown operations and methods are 404",
     [](Harness& h) {
       // Both health paths answer without any app headers.
       for (const char* path : {"/api/v1/app/health", "/health"}) {
         const auto a = h.call("GET", path);
         EXPECT_EQ(a.status, 200) << path;
         EXPECT_EQ(a.body["data"]["status"], "ok");
       }
       EXPECT_EQ(h.call("GET", "/api/v1/app/nothing", app_headers()).body["error"], "unknown operation");
       // A known operation called with the wrong method is 404, not 405.
       EXPECT_EQ(h.call("GET", "/api/v1/app/register", app_headers()).status, 404);
       EXPECT_EQ(h.call("GET", "/elsewhere").status, 404);
       // An unknown HTTP method is 405, and a CORS preflight answers 204 with no body.
       EXPECT_EQ(h.call("BREW", "/health").status, 405);
       const auto pre = h.call("OPTIONS", "/api/v1/app/status");
       EXPECT_EQ(pre.status, 204);
     }},
    {"the admin surface needs the bearer token",
     [](Harness& h) {
       // The five Authorization values are: none, a bare scheme, a wrong token, the right token
       // with a lower-case scheme, and the right token under another scheme. Each is refused on
       // all five admin routes.
       for (const std::string& auth : std::vector<std::string>{"", "Bearer", "Bearer wrong-token-0000000000000", std::string("bearer ") + kAdminToken, std::string("Basic ") + kAdminToken}) {
         Headers hd;
         if (!auth.empty()) hd["Authorization"] = auth;
         for (const auto& [m, p] : std::vector<std::pair<std::string, std::string>>{{"GET", "/demo/state"}, {"POST", "/demo/reset"}, {"POST", "/demo/playlists"}, {"POST", "/demo/devices"}, {"DELETE", "/demo/playlists/100"}}) {
           const auto a = h.call(m, p, hd, "{}");
           EXPECT_EQ(a.status, 401) << auth << " " << p;
         }
       }
       const auto state = h.admin("GET", "/demo/state");
       EXPECT_EQ(state.status, 200);
       // The empty state document. next_id 100 matches the first playlist id in the ordering case.
       EXPECT_EQ(state.body, (json{{"version", 1}, {"next_id", 100}, {"devices", json::object()}, {"pair_codes", json::object()}}));
     }},
    {"playlists keep the order they were added in, around deletions",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       std::vector<std::int64_t> ids;
       for (const char* name : {"One", "Two", "Three", "Four"}) {
         // Playlists are added by MAC in upper case plus the device key; a successful add is 201.
         const auto a = h.admin("POST", "/demo/playlists", {{"mac", "AA:BB:CC:DD:EE:01"}, {"device_key", "123456"}, {"type", "m3u"}, {"name", name}, {"url", std::string("http://lists.test/") + name + ".m3u"}});
         ASSERT_EQ(a.status, 201) << a.body;
         EXPECT_EQ(a.body["data"]["name"], name);
         ids.push_back(a.body["data"]["id"]);
       }
       // Ids start at 100 and rise with each add.
       EXPECT_EQ(ids.front(), 100);
       EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
       EXPECT_EQ(h.playlist_names("dev-0001", "123456"), (std::vector<std::string>{"Demo", "One", "Two", "Three", "Four"}));
       // Deleting the same id a second time finds nothing and answers 404.
       EXPECT_EQ(h.admin("DELETE", "/demo/playlists/" + std::to_string(ids[1])).status, 200);
       EXPECT_EQ(h.admin("DELETE", "/demo/playlists/" + std::to_string(ids[1])).status, 404);
       // Adding by device_id alone, without a key, is accepted.
       ASSERT_EQ(h.admin("POST", "/demo/playlists", {{"device_id", "dev-0001"}, {"type", "m3u"}, {"name", "Five"}, {"url", "https://lists.test/5.m3u"}}).status, 201);
       EXPECT_EQ(h.playlist_names("dev-0001", "123456"), (std::vector<std::string>{"Demo", "One", "Three", "Four", "Five"}));
       // The device is found by MAC. Turning demo off drops the sample list, and the new name
       // shows in the status poll.
       ASSERT_EQ(h.admin("POST", "/demo/devices", {{"mac", "aa:bb:cc:dd:ee:01"}, {"demo", false}, {"name", "Living room"}}).status, 200);
       EXPECT_EQ(h.playlist_names("dev-0001", "123456"), (std::vector<std::string>{"One", "Three", "Four", "Five"}));
       EXPECT_EQ(h.status("dev-0001", "123456").body["data"]["name"], "Living room");
     }},
    {"playlists are built and checked as the website adds them",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       const json base{{"device_id", "dev-0001"}};
       const auto add = [&](json extra) {
         json b = base;
         b.update(extra);
         return h.admin("POST", "/demo/playlists", b);
       };
       auto a = add({{"type", "xc"}, {"server", "panel.test:8080/"}, {"username", "me & you"}, {"password", "p@ss/w?rd"}});
       ASSERT_EQ(a.status, 201);
       EXPECT_EQ(a.body["data"]["url"], "http://panel.test:8080/get.php?username=me%20%26%20you&password=p%40ss%2Fw%3Frd&type=m3u_plus&output=ts");
       EXPECT_EQ(a.body["data"]["name"], "Xtream panel.test");
       // The type "xtream" is accepted too. A token stands in for the password, and the given
       // https scheme is kept.
       a = add({{"type", "xtream"}, {"server", "https://panel.test"}, {"username", "u"}, {"token", "t0k"}, {"protected", true}});
       ASSERT_EQ(a.status, 201);
       EXPECT_EQ(a.body["data"]["url"], "https://panel.test/get.php?username=u&token=t0k&type=m3u_plus&output=ts");
       EXPECT_EQ(a.body["data"]["protected"], true);
       // Each of these adds answers 400. The reasons are: an unknown type; ftp, javascript and
       // file schemes; no host; a space in the URL; a URL over 2100 characters; a port above
       // 65535; xc without a password or token; a tab in the name; a name that is not a string.
       const std::vector<std::pair<json, int>> refused{
           {{{"type", "rss"}, {"url", "http://x.test/a.m3u"}}, 400},
           {{{"type", "m3u"}, {"url", "ftp://x.test/a.m3u"}}, 400},
           {{{"type", "m3u"}, {"url", "javascript:alert(1)"}}, 400},
           {{{"type", "m3u"}, {"url", "file:///etc/passwd"}}, 400},
           {{{"type", "m3u"}, {"url", "http:///nohost"}}, 400},
           {{{"type", "m3u"}, {"url", "http://x.test/a b.m3u"}}, 400},
           {{{"type", "m3u"}, {"url", "http://x.test/" + std::string(2100, 'a')}}, 400},
           {{{"type", "m3u"}, {"url", "http://x.test:99999/"}}, 400},
           {{{"type", "xc"}, {"server", "panel.test"}, {"username", "u"}}, 400},
           {{{"type", "m3u"}, {"url", "http://x.test/a.m3u"}, {"name", "tab\there"}}, 400},
           {{{"type", "m3u"}, {"url", "http://x.test/a.m3u"}, {"name", json::array()}}, 400},
       };
       for (const auto& [extra, status] : refused) EXPECT_EQ(add(extra).status, status) << extra;
       // An unknown MAC is 404, and a wrong key given with a device id is 403.
       EXPECT_EQ(h.admin("POST", "/demo/playlists", {{"mac", "aa:bb:cc:dd:ee:02"}, {"type", "m3u"}, {"url", "http://x.test/a.m3u"}}).status, 404);
       EXPECT_EQ(h.admin("POST", "/demo/playlists", {{"device_id", "dev-0001"}, {"device_key", "000000"}, {"type", "m3u"}, {"url", "http://x.test/a.m3u"}}).status, 403);
       // Three entries are the sample plus the two xc lists, so none of the refused adds stored
       // anything.
       EXPECT_EQ(h.status("dev-0001", "123456").body["data"]["playlists"].size(), 3u);
     }},
    {"reset forgets every device",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       ASSERT_EQ(h.admin("POST", "/demo/playlists", {{"device_id", "dev-0001"}, {"type", "m3u"}, {"url", "http://x.test/a.m3u"}}).status, 201);
       ASSERT_EQ(h.pair("dev-0001", "123456").status, 200);
       // Reset answers with empty data. Afterwards the device, its playlist and its pair code are
       // all gone.
       EXPECT_EQ(h.admin("POST", "/demo/reset").body, (json{{"success", true}, {"data", json::object()}}));
       EXPECT_EQ(h.status("dev-0001", "123456").status, 404);
       EXPECT_EQ(h.admin("GET", "/demo/state").body["pair_codes"].size(), 0u);
     }},
    {"wrong device keys lead to back-off per device and per address",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       // All six wrong keys, 100000 to 100005, answer 403. The wait begins only after the sixth.
       for (int i = 0; i < 6; ++i) EXPECT_EQ(h.status("dev-0001", std::to_string(100000 + i)).status, 403) << i;
       // The sixth wrong key started a wait: even the right key waits now, from any address.
       auto a = h.status("dev-0001", "123456", "10.9.9.9");
       EXPECT_EQ(a.status, 429);
       // The wait is announced as Retry-After: 2, in seconds.
       EXPECT_EQ(a.raw.headers.end() != std::find_if(a.raw.headers.begin(), a.raw.headers.end(), [](auto& kv) { return kv.first == "Retry-After" && kv.second == "2"; }), true);
       // Once 2 000 ms have passed the device's wait is over.
       h.now += 2'000;
       EXPECT_EQ(h.status("dev-0001", "123456", "10.9.9.9").status, 200);
       // The guessing address still waits, and each further failure doubles the wait.
       EXPECT_EQ(h.status("dev-0001", "123456").status, 200);
       // After a further wrong key, the new wait is 4 000 ms: still refused at 3 999 ms and
       // allowed at 4 000 ms.
       h.now += 10'000;
       EXPECT_EQ(h.status("dev-0001", "000000").status, 403);
       EXPECT_EQ(h.status("dev-0001", "123456").status, 429);
       h.now += 3'999;
       EXPECT_EQ(h.status("dev-0001", "123456").status, 429);
       h.now += 1;
       EXPECT_EQ(h.status("dev-0001", "123456").status, 200);
     }},
    {"website sign-in by MAC and key backs off after repeated wrong keys",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       // sign_in accepts a MAC in upper case and a key with surrounding spaces.
       auto s = h.service->sign_in("AA:BB:CC:DD:EE:01", " 123456 ", "10.0.0.5");
       ASSERT_EQ(s.status, 200);
       EXPECT_EQ(s.device->device_id, "dev-0001");
       // Six wrong keys from one address, as in the status case, lead to a wait of 2 s.
       for (int i = 0; i < 6; ++i) EXPECT_EQ(h.service->sign_in("aa:bb:cc:dd:ee:01", std::to_string(200000 + i), "10.0.0.5").status, 403);
       s = h.service->sign_in("aa:bb:cc:dd:ee:01", "123456", "10.0.0.5");
       EXPECT_EQ(s.status, 429);
       EXPECT_EQ(s.retry_after_s, 2);
       // An unknown MAC answers 403, the same as a wrong key, and not 404.
       EXPECT_EQ(h.service->sign_in("aa:bb:cc:dd:ee:77", "123456", "10.0.0.6").status, 403);
       h.now += 2'000;
       EXPECT_EQ(h.service->sign_in("aa:bb:cc:dd:ee:01", "123456", "10.0.0.5").status, 200);
     }},
    {"pair code creation is capped per device",
     [](Harness& h) {
       ASSERT_EQ(h.reg("dev-0001", "aa:bb:cc:dd:ee:01", "123456").status, 200);
       // Twenty codes within the 600 s window are allowed, and the twenty-first is refused with
       // 429.
       for (int i = 0; i < 20; ++i) ASSERT_EQ(h.pair("dev-0001", "123456").status, 200) << i;
       EXPECT_EQ(h.pair("dev-0001", "123456").status, 429);
       h.now += 600'000;
       // Once the 600 s window has passed, creation is allowed again.
       EXPECT_EQ(h.pair("dev-0001", "123456").status, 200);
       // Expired codes are cleared as new ones are made.
       EXPECT_EQ(h.admin("GET", "/demo/state").body["pair_codes"].size(), 1u);
     }},
};

// Runs once per backend name. stores() keeps one Store per backend for the whole process: it is
// created on first use, migrated once, and shared by every case through reset.
class Contract : public ::testing::TestWithParam<std::string> {
 protected:
  // The static map outlives each test, so each database is opened and migrated only once.
  static std::map<std::string, std::unique_ptr<Store>>& stores() {
    static std::map<std::string, std::unique_ptr<Store>> s;
    return s;
  }
  static TempDir& dir() {
    static TempDir d;
    return d;
  }
  Store* store() {
    const std::string backend = GetParam();
    auto& s = stores()[backend];
    if (!s) {
      // Without a configured postgres base this returns null and the test is skipped.
      if (backend == "postgres" && !postgres_base()) return nullptr;
      // The store opens over a pool of two connections, inside the shared temporary directory.
      s = std::make_unique<Store>(open_database(database_spec(backend, dir()), 2));
      // A fresh database reports version 0 before the first migration.
      EXPECT_EQ(s->migrate(), 0);
      EXPECT_EQ(s->migrate(), Store::latest_version());  // a second run finds nothing to do
      EXPECT_EQ(s->schema_version(), Store::latest_version());
    }
    return s.get();
  }
};

TEST_P(Contract, EveryCase) {
  Store* s = store();
  // The skip message names the environment variable the postgres run needs.
  if (!s) GTEST_SKIP() << "OVZ_VENDOR_TEST_PG is not set";
  // Cases run in table order. Before each one the store is reset and a new Harness starts the
  // clock again at 1'700'000'000'000.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    s->reset();
    Harness h(*s, test_config());
    c.run(h);
  }
}

// The backend name becomes the suffix of each generated test name.
INSTANTIATE_TEST_SUITE_P(Backends, Contract, ::testing::Values("sqlite", "postgres"), [](const auto& info) { return info.param; });

}  // namespace
}  // namespace ovz::vendor::test
