// kill -9 during a burst of playlist writes: after a restart every acknowledged write is there
// and the database opens cleanly, on each backend.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "support.h"

namespace ovz::vendor::test {
namespace {

using nlohmann::json;

// Runs once per backend name given at the bottom of the file, "sqlite" or "postgres"; GetParam()
// returns that name.
class Durability : public ::testing::TestWithParam<std::string> {};

TEST_P(Durability, AcknowledgedWritesSurviveKill9) {
  // The postgres run needs a base connection string from the environment and is skipped, not
  // failed, without one.
  if (GetParam() == "postgres" && !postgres_base()) GTEST_SKIP() << "OVZ_VENDOR_TEST_PG is not set";
  TempDir dir;
  // The spec is computed once and reused by the restart below, so the second server opens the same
  // SQLite file or the same freshly created Postgres database.
  const std::string database = database_spec(GetParam(), dir);
  auto server = std::make_unique<ServerProcess>(database, dir.path());
  {
    Connection c(server->port());
    // Registers dev-0001 first, because every playlist write below names that device.
    const auto r = c.request("POST", "/api/v1/app/register", app_headers(), R"({"device_id":"dev-0001","mac":"aa:bb:cc:dd:ee:01","device_key":"123456"})");
    ASSERT_TRUE(r && r->status == 200);
  }
  std::mutex mutex;
  // The acknowledged ids are guarded by the mutex; count is atomic so the main thread can poll it
  // without taking the lock.
  std::set<std::int64_t> acknowledged;
  std::atomic<int> count{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  const int port = server->port();
  for (int w = 0; w < 4; ++w) {
    // Four writers, each on its own keep-alive connection, give every playlist a distinct name
    // such as "w2-17".
    writers.emplace_back([&, w] {
      try {
        Connection c(port);
        for (int i = 0; !stop; ++i) {
          const json body{{"device_id", "dev-0001"}, {"type", "m3u"}, {"name", "w" + std::to_string(w) + "-" + std::to_string(i)}, {"url", "http://x.test/a.m3u"}};
          const auto r = c.request("POST", "/demo/playlists", admin_headers(), body.dump());
          // A missing response means the connection broke; this is normally the kill, and the
          // thread ends.
          if (!r) return;  // the server is gone: this write was never acknowledged
          // A non-201 answer is not an acknowledgement, so it is not recorded and the loop moves
          // on to the next write.
          if (r->status != 201) continue;
          const std::lock_guard lock(mutex);
          // Only ids returned with a 201 are recorded, so the set holds exactly what the server
          // confirmed before it died.
          acknowledged.insert(r->json()["data"]["id"].get<std::int64_t>());
          ++count;
        }
      } catch (const std::exception&) {
      }
    });
  }
  // Killed mid-burst, once a good number of writes went through.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (count < 150 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The kill comes before stop is set, so writers are still mid-request when the process dies;
  // stop then ends any writer that has not yet hit a broken connection.
  server->kill_hard();
  stop = true;
  for (auto& t : writers) t.join();

  server = std::make_unique<ServerProcess>(database, dir.path());
  Connection c(server->port());
  const auto health = c.request("GET", "/health");
  ASSERT_TRUE(health.has_value());
  EXPECT_EQ(health->status, 200);
  const auto state = c.request("GET", "/demo/state", admin_headers());
  ASSERT_TRUE(state.has_value());
  ASSERT_EQ(state->status, 200) << state->body.substr(0, 300);
  std::set<std::int64_t> stored;
  const json document = state->json();
  // The restarted server's stored ids are read from devices/dev-0001/playlists in the state
  // document.
  for (const auto& p : document["devices"]["dev-0001"]["playlists"]) stored.insert(p["id"].get<std::int64_t>());
  std::vector<std::int64_t> lost;
  for (auto id : acknowledged)
    if (!stored.count(id)) lost.push_back(id);
  EXPECT_TRUE(lost.empty()) << lost.size() << " acknowledged writes lost of " << acknowledged.size();
  // This keeps the test from passing vacuously when the 120-second deadline ended the burst before
  // 150 writes had succeeded.
  EXPECT_GE(acknowledged.size(), 150u);
  // The restarted server keeps taking writes.
  const auto more = c.request("POST", "/demo/playlists", admin_headers(), R"({"device_id":"dev-0001","type":"m3u","url":"http://x.test/b.m3u"})");
  ASSERT_TRUE(more.has_value());
  EXPECT_EQ(more->status, 201);
}

// The name generator makes each parameter value part of the test name, for example
// Backends/Durability.AcknowledgedWritesSurviveKill9/sqlite.
INSTANTIATE_TEST_SUITE_P(Backends, Durability, ::testing::Values("sqlite", "postgres"), [](const auto& info) { return info.param; });

}  // namespace
}  // namespace ovz::vendor::test
