// Entry of the Orvenza Player executable.

#include "app/host.h"
#include "net/probe.h"
#include "settings_build.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

void print_help()
{
    std::printf(
        "Orvenza Player %s — IPTV player for Xtream Codes panels and M3U lists\n"
        "\n"
        "Usage: orvenza-player [option]\n"
        "\n"
        "  (no option)                 open the player\n"
        "  --version                   print the version and exit\n"
        "  --help                      print this help and exit\n"
        "  --probe-url URL [--allow-host NAME]\n"
        "                              fetch URL the way the player does (DNS over HTTPS, address\n"
        "                              guard, redirects checked hop by hop) and report each step;\n"
        "                              NAME lets one local host through, like a local panel\n"
        "\n"
        "Environment: OVZ_SERVICE_BASE_URL, OVZ_VENDOR_WEB_HOST, OVZ_APP_KEY, OVZ_UPDATE_ENDPOINT,\n"
        "OVZ_UPDATE_PUBKEY, OVZ_DEFAULT_PIN, OVZ_MPV_FALLBACK override the build settings.\n",
        ovz::build_settings::version);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Orvenza Player %s\n", ovz::build_settings::version);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            print_help();
            return 0;
        }
        if (std::strcmp(argv[i], "--probe-url") == 0) {
            if (i + 1 >= argc) {
                std::fputs("--probe-url needs a URL\n", stderr);
                return 2;
            }
            std::string url = argv[i + 1];
            std::optional<std::string> allow;
            for (int j = i + 2; j < argc; ++j)
                if (std::strcmp(argv[j], "--allow-host") == 0 && j + 1 < argc) allow = argv[j + 1];
            return ovz::net::probe_url_main(url, allow);
        }
    }
    return ovz::run(argc, argv);
}
