#pragma once
// What the vendor tests share: temporary folders, the two databases, the server started as a
// process, and a plain HTTP/1.1 client over one socket.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovz::vendor::test {

inline constexpr const char* kAppKey = "test_app_key_0123456789ab";
inline constexpr const char* kOtherAppKey = "second_app_key_abcdefghij";
inline constexpr const char* kAdminToken = "admin-token-for-the-tests-0123";

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The PostgreSQL cluster the test command started (OVZ_VENDOR_TEST_PG holds its connection
// text); nothing when it is not set.
std::optional<std::string> postgres_base();
// A new, empty database on that cluster; answers its connection text.
std::string fresh_postgres_database();

// A database spec for the server: "sqlite:<dir>/vendor.db" or "pg:<conninfo>".
std::string database_spec(const std::string& backend, const TempDir& dir);

class ServerProcess {
 public:
  ServerProcess(std::string database, std::string dir, std::map<std::string, std::string> extra_env = {});
  ~ServerProcess();
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  void kill_hard();              // SIGKILL, then reaps it
  int terminate();               // SIGTERM; answers the exit status
  std::string log() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_path_;
};

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  nlohmann::json json() const;
};

// One TCP connection to 127.0.0.1:port, kept open between requests.
class Connection {
 public:
  explicit Connection(int port);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Writes raw bytes; false when the peer has closed or reset the connection.
  bool send_raw(const std::string& bytes);
  // Reads one response; nothing when the connection ended first (or after `timeout_ms`).
  std::optional<HttpResponse> read_response(int timeout_ms = 20000);
  // True when the peer closed the connection within `timeout_ms`.
  bool closed_by_peer(int timeout_ms);

  std::optional<HttpResponse> request(const std::string& method, const std::string& target, const std::map<std::string, std::string>& headers = {},
                                      const std::string& body = "");

 private:
  int fd_ = -1;
  std::string buffer_;
};

std::map<std::string, std::string> app_headers();
std::map<std::string, std::string> admin_headers();

}  // namespace ovz::vendor::test
