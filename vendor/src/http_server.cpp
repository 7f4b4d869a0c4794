/*
 * Serves the Service over HTTP with libmicrohttpd. serve_http parses the listen address, blocks
 * SIGTERM and SIGINT, and starts a daemon whose pool threads call on_request several times per
 * request. The first call creates an Exchange and checks Content-Length. Later calls collect the
 * body within max_body_bytes, and the last call passes a Request to Service::handle and queues the
 * Response. on_completed writes the access line and frees the Exchange. Server's in_flight count,
 * raised on the first call and lowered on completion, is what the shutdown path waits on after a
 * stop signal, for up to shutdown_grace_s.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "util.h"

namespace ovz::vendor {
namespace {

// Shared by every pool thread and by the thread waiting for signals, which is why the two flags
// are atomic.
struct Server {
  Service* service;
  std::atomic<int> in_flight{0};
  std::atomic<bool> draining{false};
};

// One request on a connection, from its headers to the end of its answer.
struct Exchange {
  // Set when the Exchange is created on the first call, so the logged time includes the upload.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::string method;
  std::string path;
  std::string body;
  // Counts every body byte offered, including those past the limit that are refused.
  std::size_t received = 0;
  int status = 0;
  // Body bytes of the response only; headers are not counted.
  std::size_t sent = 0;
  bool answered = false;
};

std::string peer_address(MHD_Connection* c) {
  const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  // An empty string stands for an unknown peer, and also for a family other than IPv4 or IPv6.
  if (!info || !info->client_addr) return "";
  char text[INET6_ADDRSTRLEN] = "";
  const sockaddr* sa = info->client_addr;
  if (sa->sa_family == AF_INET) inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  else if (sa->sa_family == AF_INET6) inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  return text;
}

// Header names are lowercased so the service can look them up in one spelling; when a header
// repeats, the last value wins.
MHD_Result collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* map = static_cast<std::map<std::string, std::string>*>(cls);
  (*map)[lower(key ? key : "")] = value ? value : "";
  return MHD_YES;
}

// Query names keep their case; when a parameter repeats, the last value wins.
MHD_Result collect_query(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* map = static_cast<std::map<std::string, std::string>*>(cls);
  (*map)[key ? key : ""] = value ? value : "";
  return MHD_YES;
}

MHD_Result send(Server& server, MHD_Connection* c, Exchange& ex, const Response& r) {
  // MUST_COPY lets r be destroyed as soon as this returns.
  MHD_Response* res = MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!res) return MHD_NO;
  if (!r.content_type.empty()) MHD_add_response_header(res, "Content-Type", r.content_type.c_str());
  for (const auto& [k, v] : r.headers) MHD_add_response_header(res, k.c_str(), v.c_str());
  // During shutdown every response asks the client to close, so kept-alive connections end and
  // in_flight can drain.
  if (server.draining) MHD_add_response_header(res, "Connection", "close");
  const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(r.status), res);
  // Destroying right after queueing only drops this function's reference to the response.
  MHD_destroy_response(res);
  // Recorded for the access line that on_completed writes.
  ex.status = r.status;
  ex.sent = r.body.size();
  ex.answered = true;
  return ok;
}

Response too_large() {
  Response r;
  r.status = 413;
  r.body = R"({"success":false,"error":"request body too large"})";
  return r;
}

MHD_Result on_request(void* cls, MHD_Connection* c, const char* url, const char* method, const char*, const char* upload, std::size_t* upload_size, void** con_cls) {
  auto& server = *static_cast<Server*>(cls);
  const Config& config = server.service->config();
  auto* ex = static_cast<Exchange*>(*con_cls);
  if (!ex) {
    ex = new Exchange;
    // Truncated to 16 and 200 code points for the log only; the Request uses the full values.
    ex->method = method ? take_code_points(method, 16) : "";
    ex->path = url ? take_code_points(url, 200) : "";
    *con_cls = ex;
    // Raised once per exchange and lowered in on_completed.
    server.in_flight.fetch_add(1);
    // A declared length over the limit is refused before a byte of the body is read.
    if (const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
      char* end = nullptr;
      errno = 0;
      const unsigned long long n = std::strtoull(length, &end, 10);
      // errno catches overflow and *end catches trailing text. With the default limit of 65536, a
      // Content-Length of 70000 gets a 413 here.
      if (errno || *end || n > config.limits.max_body_bytes) return send(server, c, *ex, too_large());
    }
    return MHD_YES;
  }
  // Once a response is queued, the rest of the upload is marked as consumed and thrown away.
  if (ex->answered) {
    *upload_size = 0;
    return MHD_YES;
  }
  if (*upload_size > 0) {
    // Counted before appending, so a body without a declared length is still cut off before it can
    // grow past the limit.
    ex->received += *upload_size;
    if (ex->received > config.limits.max_body_bytes) {
      *upload_size = 0;
      return send(server, c, *ex, too_large());
    }
    ex->body.append(upload, *upload_size);
    *upload_size = 0;
    return MHD_YES;
  }
  // A call with no upload data after the first one means the body is complete.
  Request req;
  req.method = method ? method : "";
  req.path = url ? url : "";
  req.body = std::move(ex->body);
  req.peer = peer_address(c);
  MHD_get_connection_values(c, MHD_HEADER_KIND, collect, &req.headers);
  MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, collect_query, &req.query);
  Response r;
  try {
    r = server.service->handle(req);
  } catch (const std::exception& e) {
    log_event("error", "request failed", {{"error", e.what()}, {"path", req.path}});
    r.status = 500;
    r.body = R"({"success":false,"error":"internal error"})";
  }
  return send(server, c, *ex, r);
}

void on_completed(void* cls, MHD_Connection* c, void** con_cls, MHD_RequestTerminationCode code) {
  auto& server = *static_cast<Server*>(cls);
  auto* ex = static_cast<Exchange*>(*con_cls);
  // Null when no Exchange was ever created for this connection.
  if (!ex) return;
  *con_cls = nullptr;
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ex->started).count();
  // The access log: the path only (queries and bodies may carry secrets).
  const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  // ms is truncated to two decimals: 12.3456 becomes 1234 and then 12.34.
  nlohmann::json line{{"access", true}, {"method", ex->method}, {"path", ex->path}, {"status", ex->status}, {"ms", static_cast<double>(static_cast<long long>(ms * 100)) / 100},
                      {"addr", peer_address(c)}, {"in", ex->received}, {"out", ex->sent}};
  if (info) line["header_bytes"] = info->header_size;
  // Only requests that did not complete normally get the termination code.
  if (code != MHD_REQUEST_TERMINATED_COMPLETED_OK) line["aborted"] = static_cast<int>(code);
  log_line(std::move(line));
  delete ex;
  // Lowered last, after the line is logged, so shutdown waits for the log as well.
  server.in_flight.fetch_sub(1);
}

void mhd_log(void*, const char* fmt, va_list ap) {
  char text[512];
  // Messages are cut to 511 characters; trim removes the trailing newline.
  std::vsnprintf(text, sizeof text, fmt, ap);
  std::string message = trim(text);
  log_event("warn", "http", {{"detail", message}});
}

bool parse_listen(const std::string& listen, sockaddr_storage& out, socklen_t& len) {
  // Splitting at the last colon keeps the colons inside IPv6 addresses: "[::1]:8480" gives host
  // "[::1]" and port 8480.
  const auto colon = listen.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = listen.substr(0, colon);
  const std::string port_text = listen.substr(colon + 1);
  char* end = nullptr;
  const long port = std::strtol(port_text.c_str(), &end, 10);
  // Port 0 is allowed; serve_http then reads back the port the system chose.
  if (port_text.empty() || *end || port < 0 || port > 65535) return false;
  std::memset(&out, 0, sizeof out);
  if (host.starts_with('[') && host.ends_with(']')) {
    host = host.substr(1, host.size() - 2);
    auto* a = reinterpret_cast<sockaddr_in6*>(&out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *a;
    return inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) == 1;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&out);
  a->sin_family = AF_INET;
  a->sin_port = htons(static_cast<uint16_t>(port));
  len = sizeof *a;
  // An empty host or "*" means every IPv4 address. inet_pton reads only numeric addresses, so a
  // host name is refused.
  if (host.empty() || host == "*") host = "0.0.0.0";
  return inet_pton(AF_INET, host.c_str(), &a->sin_addr) == 1;
}

}  // namespace

int serve_http(Service& service, const std::function<void(int port)>& on_listening) {
  const Config& config = service.config();
  sockaddr_storage addr{};
  socklen_t addr_len = 0;
  if (!parse_listen(config.listen, addr, addr_len)) throw std::runtime_error("config: \"listen\" must look like 127.0.0.1:8480 or [::1]:8480");

  // The signals are taken by sigwait below; every thread started from here on blocks them.
  sigset_t stop_signals;
  // Blocking these before the daemon starts makes its threads inherit the mask, so the signals can
  // only be received by the sigwait call below.
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  Server server{&service};
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG;
  if (addr.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  // Each connection gets 64 KiB of memory, and at most 4096 connections are open at once.
  MHD_Daemon* daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &on_request, &server,
      MHD_OPTION_EXTERNAL_LOGGER, &mhd_log, nullptr,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr),
      MHD_OPTION_THREAD_POOL_SIZE, config.threads,
      MHD_OPTION_CONNECTION_TIMEOUT, config.connection_timeout_s,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(64 * 1024),
      MHD_OPTION_CONNECTION_LIMIT, 4096u,
      MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u,
      MHD_OPTION_NOTIFY_COMPLETED, &on_completed, &server,
      MHD_OPTION_END);
  if (!daemon) throw std::runtime_error("cannot listen on " + config.listen);
  const auto* bound = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
  // 0 when the daemon cannot report its port.
  const int port = bound ? bound->port : 0;
  log_event("info", "listening", {{"listen", config.listen}, {"port", port}, {"threads", config.threads}});
  if (on_listening) on_listening(port);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  log_event("info", "stopping", {{"signal", signal_number}, {"in_flight", server.in_flight.load()}});
  // Set before quiescing, so responses that are still pending carry Connection: close.
  server.draining = true;
  // Stops accepting new connections while the open ones keep being served.
  MHD_quiesce_daemon(daemon);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(config.shutdown_grace_s);
  while (server.in_flight.load() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int left = server.in_flight.load();
  // Ends whatever is still running once the grace period is over; left records how many exchanges
  // that was.
  MHD_stop_daemon(daemon);
  log_event("info", "stopped", {{"unfinished", left}});
  return 0;
}

}  // namespace ovz::vendor
