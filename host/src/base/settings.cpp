#include "base/settings.h"

#include "base/text.h"
#include "settings_build.h"

#include <cstdlib>

namespace ovz {
namespace {

std::string pick(const char* env_name, const char* built)
{
    const char* v = std::getenv(env_name);
    return v ? std::string(v) : std::string(built);
}

} // namespace

const Settings& settings()
{
    static const Settings s {
        pick("OVZ_SERVICE_BASE_URL", build_settings::service_base_url),
        pick("OVZ_VENDOR_WEB_HOST", build_settings::vendor_web_host),
        pick("OVZ_APP_KEY", build_settings::app_key),
        pick("OVZ_UPDATE_ENDPOINT", build_settings::update_endpoint),
        pick("OVZ_UPDATE_PUBKEY", build_settings::update_pubkey),
        pick("OVZ_DEFAULT_PIN", build_settings::default_pin),
        pick("OVZ_MPV_FALLBACK", build_settings::mpv_fallback),
        pick("OVZ_RECORDER", "/usr/bin/ffmpeg"),
        pick("OVZ_REC_FLOOR_BYTES", "1073741824"),
    };
    return s;
}

const std::string& vendor_host()
{
    static const std::string host = [] {
        const std::string& base = settings().service_base_url;
        auto start = base.find("://");
        start = start == std::string::npos ? 0 : start + 3;
        auto end = base.find_first_of(":/?#", start);
        std::string h = base.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto at = h.rfind('@');
        if (at != std::string::npos) h = h.substr(at + 1);
        return text::ascii_lower(h);
    }();
    return host;
}

} // namespace ovz
