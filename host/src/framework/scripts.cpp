#include "framework/scripts.h"

#include "base/settings.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ovz::fw {
namespace {

constexpr const char* page_api_source =
#include "page_api.js.inc"
    ;

} // namespace

std::string page_api_script()
{
    const Settings& s = settings();
    nlohmann::json values = {
        { "SERVICE_BASE_URL", s.service_base_url },
        { "VENDOR_WEB_HOST", s.vendor_web_host },
        { "APP_KEY", s.app_key },
        { "DEFAULT_PIN", s.default_pin },
    };
    std::string text = page_api_source;
    const std::string placeholder = "__OVZ_SETTINGS__";
    auto at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), values.dump());
    return text;
}

const std::vector<std::string>& extra_init_scripts()
{
    static const std::vector<std::string> scripts = [] {
        std::vector<std::string> out;
        if (const char* path = std::getenv("OVZ_TEST_INIT_SCRIPT"); path && *path) {
            std::ifstream in(path);
            std::stringstream ss;
            ss << in.rdbuf();
            if (!ss.str().empty()) out.push_back(ss.str());
        }
        return out;
    }();
    return scripts;
}

} // namespace ovz::fw
