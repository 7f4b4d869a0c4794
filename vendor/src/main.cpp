// orvenza-vendor: the vendor service. `serve` answers the player and the admin surface;
// `migrate` brings the database schema up to date and exits.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config.h"
#include "http_server.h"
#include "service.h"
#include "store.h"
#include "util.h"

namespace {

constexpr const char* kUsage =
    "usage: orvenza-vendor serve [--config FILE]\n"
    "       orvenza-vendor migrate [--config FILE]\n"
    "       orvenza-vendor --version\n"
    "The configuration file defaults to $OVZ_VENDOR_CONFIG, then /etc/orvenza-vendor/config.json when it exists.\n";

// A set, non-empty environment value wins; otherwise the system path is used when that file
// exists, else an empty string goes to load_config.
std::string default_config() {
  if (const char* v = std::getenv("OVZ_VENDOR_CONFIG"); v && *v) return v;
  const char* system = "/etc/orvenza-vendor/config.json";
  return std::filesystem::exists(system) ? system : "";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ovz::vendor;
  std::vector<std::string> args(argv + 1, argv + argc);
  // --version is honoured only as the sole argument.
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("orvenza-vendor %s\n", OVZ_VENDOR_VERSION);
    return 0;
  }
  if (args.empty() || (args[0] != "serve" && args[0] != "migrate")) {
    // No arguments or --help print usage to stdout and exit 0; any other unknown command prints to
    // stderr and exits 2.
    std::fputs(kUsage, args.empty() || args[0] == "--help" ? stdout : stderr);
    return args.empty() || args[0] == "--help" ? 0 : 2;
  }
  std::string config_path = default_config();
  for (std::size_t i = 1; i < args.size(); ++i) {
    // --config needs a following value, and a later one replaces an earlier one; any other
    // argument is a usage error.
    if (args[i] == "--config" && i + 1 < args.size()) {
      config_path = args[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  try {
    const Config config = load_config(config_path);
    // One connection more than the worker thread count.
    Store store(open_database(config.database, config.threads + 1));
    // Migration runs for serve as well, so the schema is current before any request arrives;
    // migrate stops after it.
    const int before = store.migrate();
    log_event("info", "database ready", {{"database", store.describe()}, {"schema_before", before}, {"schema", Store::latest_version()}});
    if (args[0] == "migrate") return 0;
    Service service(config, store, wall_ms);
    return serve_http(service);
  } catch (const std::exception& e) {
    log_event("error", "cannot start", {{"error", e.what()}});
    return 1;
  }
}
