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

namespace {

std::vector<std::string>& extra_scripts()
{
    static std::vector<std::string> scripts;
    return scripts;
}

} // namespace

void add_init_script(std::string script)
{
    if (!script.empty()) extra_scripts().push_back(std::move(script));
}

const std::vector<std::string>& extra_init_scripts() { return extra_scripts(); }

} // namespace ovz::fw
