// The running server over real HTTP: hostile and broken requests each get a clear 4xx, the server
// keeps serving, and nothing stored changes; keep-alive, slow clients and a graceful stop.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "support.h"

namespace ovz::vendor::test {
namespace {

using nlohmann::json;

// Each test gets its own SQLite server in a fresh directory, with a two-second idle limit and a
// ten-second shutdown grace. CONFIG_JSON is turned into a --config file by ServerProcess. SetUp
// seeds one device and one playlist, which the later tests count on.
class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<ServerProcess>(database_spec("sqlite", dir), dir.path(),
                                             std::map<std::string, std::string>{{"CONFIG_JSON", R"({"connection_timeout_s": 2, "shutdown_grace_s": 10})"}});
    Connection c(server->port());
    auto r = c.request("POST", "/api/v1/app/register", app_headers(), R"({"device_id":"dev-0001","mac":"aa:bb:cc:dd:ee:01","device_key":"123456","model":"TV"})");
    ASSERT_TRUE(r && r->status == 200);
    r = c.request("POST", "/demo/playlists", admin_headers(), R"({"device_id":"dev-0001","type":"m3u","name":"Mine","url":"http://x.test/a.m3u"})");
    ASSERT_TRUE(r && r->status == 201);
  }
  // Opens a fresh connection for each call; it returns null JSON when no response arrives, or a
  // discarded value when the body is not valid JSON.
  json state() {
    Connection c(server->port());
    const auto r = c.request("GET", "/demo/state", admin_headers());
    return r ? r->json() : json();
  }
  TempDir dir;
  std::unique_ptr<ServerProcess> server;
};

// These headers authenticate as dev-0001 with device key 123456, as registered in SetUp, and are
// used for hand-built device requests.
std::string device_headers() {
  return "X-App-Key: " + std::string(kAppKey) + "\r\nX-App-Proto: 1\r\nX-Device-Id: dev-0001\r\nX-Device-Key: 123456\r\n";
}

// Builds a raw POST carrying the app key, protocol and admin bearer token. Any extra text is
// inserted before Content-Length and must end in "\r\n". The length is the body's byte count, so
// bodies containing NUL or non-UTF-8 bytes are framed exactly.
std::string post(const std::string& path, const std::string& body, const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: v\r\nX-App-Key: " + kAppKey + "\r\nX-App-Proto: 1\r\nAuthorization: Bearer " + kAdminToken +
         "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Used both as an identifier that must never match a row and as free text that must be stored
// verbatim.
const std::string kInjection = "'); DROP TABLE devices; --";

TEST_F(Http, BadInputGetsAClear4xxAndChangesNothing) {
  const json before = state();
  ASSERT_EQ(before["devices"].size(), 1u);
  struct Row {
    const char* name;
    std::string request;
    int status;  // 0: any 4xx
  };
  // A 10000-character model string; the whole body stays under the request size limit, but the
  // field itself is too long.
  const std::string big_model = R"({"device_id":"dev-0002","model":")" + std::string(10000, 'm') + R"("})";
  // The 10 MB and 1 MB rows only declare a Content-Length and send no body, so the 413 must come
  // from the headers alone. The raw-NUL row passes length 25 so the embedded NUL is kept in the
  // string. The SQL rows expect 404, 403 or 401, meaning the text was looked up as an ordinary
  // value and matched nothing.
  const std::vector<Row> rows{
      {"malformed JSON", post("/api/v1/app/register", R"({"device_id": "dev-0002",})"), 400},
      {"truncated JSON", post("/api/v1/app/register", R"({"device_id": "dev-00)"), 400},
      {"raw NUL byte in JSON", post("/api/v1/app/register", std::string("{\"device_id\":\"dev-0002\0\"}", 25)), 400},
      {"escaped NUL in a field", post("/api/v1/app/register", R"({"device_id":"dev-0002","model":"a\u0000b"})"), 400},
      {"invalid UTF-8 in the body", post("/api/v1/app/register", "{\"device_id\":\"dev-0002\",\"model\":\"\xff\xfe\"}"), 400},
      {"overlong UTF-8 in the body", post("/api/v1/app/register", "{\"device_id\":\"dev-0002\",\"model\":\"\xc0\xaf\"}"), 400},
      {"invalid UTF-8 in the query", "GET /api/v1/app/status?device_id=dev-0001&app_version=%ff%fe HTTP/1.1\r\nHost: v\r\n" + device_headers() + "\r\n", 400},
      {"10 MB body", "POST /api/v1/app/register HTTP/1.1\r\nHost: v\r\nContent-Length: 10485760\r\n\r\n", 413},
      {"1 MB field", "POST /demo/playlists HTTP/1.1\r\nHost: v\r\nAuthorization: Bearer " + std::string(kAdminToken) + "\r\nContent-Length: 1048700\r\n\r\n", 413},
      {"over-long field within the body limit", post("/api/v1/app/register", big_model), 400},
      {"non-numeric length", "POST /api/v1/app/register HTTP/1.1\r\nHost: v\r\nContent-Length: 12abc\r\n\r\n", 0},
      {"SQL in the device id", post("/api/v1/app/register", json{{"device_id", kInjection}}.dump()), 400},
      {"SQL in the status query", "GET /api/v1/app/status?device_id=%27%20OR%201%3D1%20--&app_version=1 HTTP/1.1\r\nHost: v\r\n" + device_headers() + "\r\n", 404},
      {"SQL in the device header", "POST /api/v1/app/pair/code HTTP/1.1\r\nHost: v\r\nX-App-Key: " + std::string(kAppKey) + "\r\nX-App-Proto: 1\r\nX-Device-Id: " + kInjection + "\r\nX-Device-Key: 123456\r\nContent-Length: 2\r\n\r\n{}", 404},
      {"SQL in the device key", "POST /api/v1/app/pair/code HTTP/1.1\r\nHost: v\r\nX-App-Key: " + std::string(kAppKey) + "\r\nX-App-Proto: 1\r\nX-Device-Id: dev-0001\r\nX-Device-Key: ' OR '1'='1\r\nContent-Length: 2\r\n\r\n{}", 403},
      {"SQL in the app key", "GET /api/v1/app/status?device_id=dev-0001 HTTP/1.1\r\nHost: v\r\nX-App-Key: ' OR 1=1 --\r\nX-App-Proto: 1\r\n\r\n", 401},
      {"SQL in the admin MAC", post("/demo/playlists", json{{"mac", kInjection}, {"type", "m3u"}, {"url", "http://x.test/b.m3u"}}.dump()), 404},
      {"SQL in the admin device id", post("/demo/devices", json{{"device_id", kInjection}, {"demo", false}}.dump()), 404},
      {"SQL in the playlist id", "DELETE /demo/playlists/100%20OR%201=1 HTTP/1.1\r\nHost: v\r\nAuthorization: Bearer " + std::string(kAdminToken) + "\r\n\r\n", 404},
      {"SQL in the playlist type", post("/demo/playlists", json{{"device_id", "dev-0001"}, {"type", kInjection}, {"url", "http://x.test/b.m3u"}}.dump()), 400},
      {"SQL as the playlist URL", post("/demo/playlists", json{{"device_id", "dev-0001"}, {"type", "m3u"}, {"url", kInjection}}.dump()), 400},
      {"response splitting through the query", "GET /api/v1/app/status?device_id=x%0d%0aSet-Cookie:%20a=1 HTTP/1.1\r\nHost: v\r\n" + device_headers() + "\r\n", 404},
      {"bare LF inside a header value", "GET /health HTTP/1.1\r\nHost: v\r\nX-App-Key: a\rX-Injected: 1\r\n\r\n", 0},
      {"folded header line", "GET /api/v1/app/status HTTP/1.1\r\nHost: v\r\nX-App-Key: a\r\n  folded: 1\r\n\r\n", 0},
      {"unknown method", "BREW /health HTTP/1.1\r\nHost: v\r\n\r\n", 405},
      {"unknown method on the API", "PATCH /api/v1/app/register HTTP/1.1\r\nHost: v\r\nContent-Length: 0\r\n\r\n", 405},
      {"wrong method for an operation", "DELETE /api/v1/app/register HTTP/1.1\r\nHost: v\r\n" + device_headers() + "\r\n", 404},
      {"request line without a version", "GET /health\r\n\r\n", 400},
      {"request line with a stray word", "GET /health HTTP/1.1 x\r\nHost: v\r\n\r\n", 400},
      {"header line without a colon", "GET /health HTTP/1.1\r\nHost: v\r\nno colon here\r\n\r\n", 400},
      {"control bytes as the method", "\x01\x02 /health HTTP/1.1\r\nHost: v\r\n\r\n", 405},
      {"admin without a token", "POST /demo/reset HTTP/1.1\r\nHost: v\r\nContent-Length: 0\r\n\r\n", 401},
      {"non-http playlist scheme", post("/demo/playlists", json{{"device_id", "dev-0001"}, {"type", "m3u"}, {"url", "gopher://x.test/"}}.dump()), 400},
  };
  for (const auto& row : rows) {
    // Tags every failure with the row's name, so a failing case can be identified.
    SCOPED_TRACE(row.name);
    // Each row gets a fresh connection, because the server may close a connection after a bad
    // request.
    Connection c(server->port());
    c.send_raw(row.request);
    const auto r = c.read_response();
    ASSERT_TRUE(r.has_value()) << "no answer";
    if (row.status) {
      EXPECT_EQ(r->status, row.status);
    }
    // Whatever the expected code, the answer must be a client error and never a 5xx.
    EXPECT_GE(r->status, 400);
    EXPECT_LT(r->status, 500);
    // Neither header can appear unless a CR/LF smuggled through the query or a header value was
    // echoed into the response headers.
    EXPECT_EQ(r->headers.count("set-cookie"), 0u);
    EXPECT_EQ(r->headers.count("x-injected"), 0u);
    // Only JSON answers are checked for the error envelope: success false and a non-empty error
    // message.
    if (r->headers.count("content-type") && r->headers.at("content-type").starts_with("application/json")) {
      const json body = r->json();
      EXPECT_EQ(body["success"], false);
      EXPECT_FALSE(body["error"].get<std::string>().empty());
    }
  }
  // SQL in a free-text field is kept as text: stored verbatim, with the tables intact.
  Connection c(server->port());
  auto r = c.request("POST", "/api/v1/app/register", app_headers(), json{{"device_id", "dev-sql"}, {"model", kInjection}}.dump());
  ASSERT_TRUE(r && r->status == 200);
  // The 26-character injection string is shorter than 60, so substr(0, 60) is the whole string and
  // the device name must equal it verbatim.
  EXPECT_EQ(r->json()["data"]["name"], kInjection.substr(0, 60));
  json after = state();
  ASSERT_EQ(after["devices"].size(), 2u);
  // Once the one legitimately added device is removed, the state must equal the snapshot taken
  // before the rows ran, so no rejected request changed anything.
  after["devices"].erase("dev-sql");
  EXPECT_EQ(after, before);
  // Confirms the server still answers after the whole batch.
  ASSERT_TRUE(c.request("GET", "/health"));
}

TEST_F(Http, TenThousandRequestsOnOneKeepAliveConnection) {
  // Every request and response share this one socket, so each read must consume exactly one
  // response and leave any following bytes buffered.
  Connection c(server->port());
  const std::string request = "GET /api/v1/app/status?device_id=dev-0001 HTTP/1.1\r\nHost: v\r\n" + device_headers() + "\r\n";
  int good = 0;
  // The loop stops at the first send failure or non-200 answer, so good counts consecutive
  // successes.
  for (int i = 0; i < 10000; ++i) {
    if (!c.send_raw(request)) break;
    const auto r = c.read_response();
    if (!r || r->status != 200) break;
    ++good;
  }
  EXPECT_EQ(good, 10000);
}

TEST_F(Http, ASlowClientIsDroppedWhileOthersAreServed) {
  Connection slow(server->port());
  // Declares a 100-byte body but sends only 8 bytes of it, leaving the server waiting for the
  // rest.
  ASSERT_TRUE(slow.send_raw("POST /api/v1/app/register HTTP/1.1\r\nHost: v\r\nContent-Length: 100\r\n\r\n{\"device"));
  Connection stalled_headers(server->port());
  // The header line is never finished, so this connection stalls while still in the headers.
  ASSERT_TRUE(stalled_headers.send_raw("GET /health HTTP/1.1\r\nHost: v\r\nX-Slow: "));
  // Twenty fresh connections must each still get a 200 while both stalled connections are open.
  for (int i = 0; i < 20; ++i) {
    Connection other(server->port());
    const auto r = other.request("GET", "/health");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200);
  }
  // The idle limit is two seconds; both are closed well within the generous bound.
  EXPECT_TRUE(slow.closed_by_peer(30000));
  // Each stalled connection must be closed by the server within 30 seconds.
  EXPECT_TRUE(stalled_headers.closed_by_peer(30000));
  // The half-sent register never completed, so there is still only the device from SetUp.
  EXPECT_EQ(state()["devices"].size(), 1u);
}

TEST_F(Http, StopFinishesTheRequestInFlight) {
  Connection c(server->port());
  const std::string body = R"({"device_id":"dev-0001","type":"m3u","name":"Late","url":"http://x.test/late.m3u"})";
  const std::string full = post("/demo/playlists", body);
  // Everything except the last 10 bytes is sent, so the server has started reading the request
  // when SIGTERM arrives.
  ASSERT_TRUE(c.send_raw(full.substr(0, full.size() - 10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the request is now in flight
  // SIGTERM starts a graceful stop; the ten-second grace from the fixture config leaves time to
  // finish the request.
  kill(server->pid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The rest of the request goes out after the signal, and the request must still be completed.
  ASSERT_TRUE(c.send_raw(full.substr(full.size() - 10)));
  const auto r = c.read_response();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 201);
  ASSERT_EQ(r->headers.count("connection"), 1u);
  // A server that is stopping answers with Connection: close instead of keeping the connection
  // alive.
  EXPECT_EQ(r->headers.at("connection"), "close");
  // terminate() returns the exit code, so 0 here means the server shut down cleanly after SIGTERM.
  EXPECT_EQ(server->terminate(), 0);
  // A new server on the same file has the late write.
  ServerProcess again(database_spec("sqlite", dir), dir.path());
  Connection d(again.port());
  const auto s = d.request("GET", "/demo/state", admin_headers());
  ASSERT_TRUE(s.has_value());
  // Two playlists are expected: "Mine" from SetUp and the late write.
  EXPECT_EQ(s->json()["devices"]["dev-0001"]["playlists"].size(), 2u);
}

}  // namespace
}  // namespace ovz::vendor::test
