#pragma once
// The service's requests and answers, apart from any HTTP library: the device API the player
// speaks, the health check and the admin surface. The HTTP server turns connections into
// `Request`s and sends back `Response`s; tests call `handle` directly.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.h"
#include "limiter.h"
#include "store.h"

namespace ovz::vendor {

struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;    // decoded
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string peer;  // the address of the connection

  std::string header(const std::string& lower_name) const {
    const auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
};

using Clock = std::function<std::int64_t()>;

class Service {
 public:
  static constexpr int kPairSeconds = 600;

  Service(Config config, Store& store, Clock clock);

  Response handle(const Request& req);

  // Website sign-in. By MAC and device key, or by a live pair code (which is then used up).
  // Wrong attempts count against the address and the device and lead to back-off.
  struct SignIn {
    std::optional<Device> device;
    int status = 200;  // 403 wrong MAC or key, 404 unknown or expired code, 429 back-off
    std::string error;
    std::int64_t retry_after_s = 0;
  };
  SignIn sign_in(const std::string& mac, const std::string& device_key, const std::string& address);
  SignIn sign_in_by_code(const std::string& code, const std::string& address);

  // The device's answer document: identity and playlists, the sample list first when it is on.
  nlohmann::json device_data(const Device& d) const;

  const Config& config() const { return config_; }
  std::string client_address(const Request& req) const;

 private:
  Response route(const Request& req);
  Response device_api(const Request& req, const std::string& op, const std::string& method);
  Response admin(const Request& req, const std::string& method);
  Response health();

  Response reg(const Request& req);
  Response status(const Request& req);
  Response pair_code(const Request& req);
  Response credits(const Request& req);

  void check_app(const Request& req) const;
  Device device_from_headers(const Request& req, const std::string& device_id);
  Device device_for_admin(const nlohmann::json& body);
  Playlist build_playlist(const nlohmann::json& body);
  nlohmann::json parse_body(const Request& req) const;
  std::string text_field(const nlohmann::json& body, const char* key) const;
  std::string random_free_mac();

  Config config_;
  Store& store_;
  Clock clock_;
  Limiter limiter_;
};

}  // namespace ovz::vendor
