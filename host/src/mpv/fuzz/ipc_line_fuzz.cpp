// libFuzzer harness: the mpv IPC reader fed any bytes as lines (events, replies, garbage), with a
// stream playing so that the watchdog's failure and retry paths are reachable.

#include "mpv/ipc_core.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace ovz::mpv;
    IpcEffects effects {
        [](const nlohmann::json&) { return true; },
        [](const nlohmann::json&) {},
        [](std::string_view) {},
        [](uint64_t, uint64_t, std::string) {},
    };
    IpcCore core(std::move(effects), "http://127.0.0.1:1");
    Instant now {};
    core.handle_command(cmd::Play { "http://tv.example/live/u/p/1.ts", true }, now);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        core.handle_line(rest.substr(0, nl), now);
        core.failure_step(now);
        now += std::chrono::milliseconds(700);
        core.tick(now);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    core.abandon_replies();
    return 0;
}
