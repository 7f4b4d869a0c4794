/*
 * Test harness that runs the vendor server binary as a child process and talks raw HTTP/1.1 to it
 * over loopback. TempDir gives each test a scratch directory for the SQLite file, logs and config
 * files, and database_spec chooses either that file or a newly created Postgres database.
 * ServerProcess forks and execs the binary with a fixed environment, then polls the child's log
 * until it reports its port. Only after that can a Connection be opened. Connection keeps unread
 * bytes in a buffer between reads, so keep-alive responses stay aligned.
 */
#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pqxx/pqxx>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ovz::vendor::test {

// mkdtemp fills in the XXXXXX in place, which is why the pattern's writable buffer is passed and
// then kept as the path.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ovz-vendor-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload keeps the destructor from throwing; a failed removal is ignored.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// An empty value counts as unset, the same as a missing variable.
std::optional<std::string> postgres_base() {
  const char* v = std::getenv("OVZ_VENDOR_TEST_PG");
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// Each call creates a new database whose name is built from the pid, a per-process counter and the
// clock modulo 1000000, for example "t4242_0_123456". The leading letter makes it a valid unquoted
// identifier. A nontransaction is used because Postgres refuses CREATE DATABASE inside a
// transaction block.
std::string fresh_postgres_database() {
  const auto base = postgres_base();
  if (!base) throw std::runtime_error("OVZ_VENDOR_TEST_PG is not set");
  static std::atomic<int> counter{0};
  const std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
  pqxx::connection admin(*base + " dbname=postgres");
  pqxx::nontransaction n(admin);
  n.exec("CREATE DATABASE " + name);
  return *base + " dbname=" + name;
}

// Any backend other than "postgres" gives SQLite. Repeated calls with the same dir return the same
// file, while each Postgres call creates a new database.
std::string database_spec(const std::string& backend, const TempDir& dir) {
  if (backend == "postgres") return "pg:" + fresh_postgres_database();
  return "sqlite:" + dir.path() + "/vendor.db";
}

ServerProcess::ServerProcess(std::string database, std::string dir, std::map<std::string, std::string> extra_env) {
  static std::atomic<int> counter{0};
  // Each server gets its own log file. Otherwise a restarted server's log would still contain the
  // previous "listening" line and its stale port.
  log_path_ = dir + "/server-" + std::to_string(counter++) + ".log";
  // Port 0 lets the kernel pick a free port, which is then read from the log. This map is the
  // child's whole environment, because execve inherits nothing else.
  std::map<std::string, std::string> env{{"OVZ_VENDOR_LISTEN", "127.0.0.1:0"},
                                         {"OVZ_VENDOR_DATABASE", database},
                                         {"OVZ_VENDOR_APP_KEYS", std::string(kAppKey) + "," + kOtherAppKey},
                                         {"OVZ_VENDOR_ADMIN_TOKEN", kAdminToken},
                                         {"OVZ_VENDOR_SAMPLE_PLAYLIST_URL", "http://demo.test/lists/demo.m3u"},
                                         {"OVZ_VENDOR_THREADS", "4"},
                                         {"PATH", "/usr/bin:/bin"}};
  // Caller-supplied variables override the defaults with the same name.
  for (auto& [k, v] : extra_env) env[k] = v;
  std::string config_path;
  if (auto it = env.find("CONFIG_JSON"); it != env.end()) {
    // CONFIG_JSON is written to a file and removed from the environment; the server receives the
    // file through --config instead.
    config_path = dir + "/config-" + std::to_string(counter) + ".json";
    std::ofstream(config_path) << it->second;
    env.erase(it);
  }
  std::vector<std::string> env_text;
  for (auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp and argv point into env_text and args, which must stay alive until execve; they do,
  // because both are locals of this constructor.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{OVZ_VENDOR_BIN, "serve"};
  if (!config_path.empty()) {
    args.push_back("--config");
    args.push_back(config_path);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child sends both stdout and stderr to the log file, which is where the listening line is
    // searched for.
    const int fd = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, 2);
    dup2(fd, 1);
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve fails; _exit ends the child without running the parent's atexit
    // handlers or flushing its copied buffers.
    _exit(127);
  }
  // Matches a JSON log line whose msg is "listening" and takes the digits of the port field that
  // follows it.
  static const std::regex listening(R"re("msg":"listening".*"port":(\d+))re");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::smatch m;
    const std::string text = log();
    if (std::regex_search(text, m, listening)) {
      port_ = std::stoi(m[1]);
      return;
    }
    int status = 0;
    // WNOHANG detects a server that died during startup, reaps it and throws with its log, rather
    // than waiting out the full 30 seconds.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the server exited at start:\n" + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The server still running after 30 seconds without a listening line is killed so it does not
  // outlive the failed constructor.
  kill_hard();
  throw std::runtime_error("the server did not start listening:\n" + log());
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) kill_hard();
}

// waitpid reaps the child so no zombie is left, and setting pid_ to -1 makes later calls and the
// destructor do nothing.
void ServerProcess::kill_hard() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Returns the exit code for a normal exit, 128 plus the signal number when killed (SIGKILL gives
// 137), or -1 when no process is running.
int ServerProcess::terminate() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ServerProcess::log() const {
  std::ifstream in(log_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parsing with exceptions turned off returns a discarded value for a bad body instead of throwing.
nlohmann::json HttpResponse::json() const {
  return nlohmann::json::parse(body, nullptr, false);
}

Connection::Connection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Connection::~Connection() {
  if (fd_ >= 0) close(fd_);
}

// Keeps sending until every byte is written, since send may write only part of the data.
// MSG_NOSIGNAL turns a write to a closed peer into a false return instead of SIGPIPE.
bool Connection::send_raw(const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

static bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

// One deadline covers the whole response, headers and body together. Each fill waits only for the
// time still left and appends whatever a single recv returns.
std::optional<HttpResponse> Connection::read_response(int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto fill = [&]() -> bool {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !wait_readable(fd_, static_cast<int>(left))) return false;
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t head_end;
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return std::nullopt;
  HttpResponse r;
  std::istringstream head(buffer_.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  // Anything shorter than "HTTP/1.1 200" is rejected; the status is the three characters starting
  // at offset 9.
  if (line.size() < 12) return std::nullopt;
  r.status = std::stoi(line.substr(9, 3));
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    // Header names are lowercased so lookups do not depend on case. Lines without a colon are
    // skipped, and a repeated header keeps its last value.
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r.headers[name] = value;
  }
  // Drops the head together with its blank line, leaving only body bytes and anything after them.
  buffer_.erase(0, head_end + 4);
  std::size_t length = 0;
  // Without a Content-Length header the body is taken to be empty.
  if (auto it = r.headers.find("content-length"); it != r.headers.end()) length = std::stoul(it->second);
  while (buffer_.size() < length)
    if (!fill()) return std::nullopt;
  r.body = buffer_.substr(0, length);
  // Bytes past this body are kept in buffer_ for the next read_response on the same connection.
  buffer_.erase(0, length);
  return r;
}

// Returns true only if the socket becomes readable in time and recv then reports EOF or an error.
// A timeout or any arriving data gives false.
bool Connection::closed_by_peer(int timeout_ms) {
  if (!wait_readable(fd_, timeout_ms)) return false;
  char c;
  return recv(fd_, &c, 1, 0) <= 0;
}

std::optional<HttpResponse> Connection::request(const std::string& method, const std::string& target, const std::map<std::string, std::string>& headers,
                                                const std::string& body) {
  // Every request is sent with the fixed Host header vendor.test; the headers from the map follow
  // in sorted key order.
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: vendor.test\r\n";
  for (const auto& [k, v] : headers) text += k + ": " + v + "\r\n";
  // POST and PUT always carry a Content-Length, even an empty body's 0, while other methods carry
  // one only when they have a body.
  if (!body.empty() || method == "POST" || method == "PUT") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n" + body;
  if (!send_raw(text)) return std::nullopt;
  return read_response();
}

// App key, protocol version 1 and a JSON content type, as the /api/v1/app endpoints expect.
std::map<std::string, std::string> app_headers() {
  return {{"X-App-Key", kAppKey}, {"X-App-Proto", "1"}, {"Content-Type", "application/json"}};
}

// The admin bearer token plus a JSON content type, as the /demo endpoints expect.
std::map<std::string, std::string> admin_headers() {
  return {{"Authorization", std::string("Bearer ") + kAdminToken}, {"Content-Type", "application/json"}};
}

}  // namespace ovz::vendor::test
