#pragma once
// Build settings (from settings.json at the top of the repository), each overridable at run time
// through an environment variable OVZ_<NAME>, e.g. OVZ_SERVICE_BASE_URL.

#include <string>

namespace ovz {

struct Settings {
    std::string service_base_url;
    std::string vendor_web_host;
    std::string app_key;
    std::string update_endpoint;
    std::string update_pubkey;
    std::string default_pin;
    std::string mpv_fallback;
    // Recording (not in settings.json: the host alone uses them). OVZ_RECORDER: the ffmpeg that
    // records; OVZ_REC_FLOOR_BYTES: the free space below which no recording starts.
    std::string recorder;
    std::string rec_floor_bytes;
};

// The values in force for this run; read once, then constant.
const Settings& settings();

// Host name of the vendor service: the host part of SERVICE_BASE_URL, lower case.
const std::string& vendor_host();

} // namespace ovz
