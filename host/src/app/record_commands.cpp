// The recording commands (rec_*): the page's side of record::Service. Streams reach ffmpeg by the
// same road as mpv: the playback address check, the RTSP relay and RTMP pinning, and the playback
// proxy for everything over HTTP and TLS.

#include "app/host.h"
#include "base/host_log.h"
#include "base/paths.h"
#include "base/settings.h"
#include "framework/command_table.h"
#include "framework/events.h"
#include "mpv/controller.h"
#include "mpv/network_hooks.h"
#include "record/folder.h"
#include "record/service.h"

#include <cmath>
#include <cstdlib>

namespace ovz {
namespace {

using fw::Call;
using fw::json;

// What ffmpeg opens for a stream URL, judged exactly as mpv_play judges one.
Result<std::string> routed_input(const std::string& url)
{
    if (!mpv::stream_url_allowed(url)) {
        hostlog::write("[ssrf] recording refused for an internal host: " + url);
        return fail("refused");
    }
    if (mpv::playback_proxy_url().empty()) {
        hostlog::write("[ssrf] recording refused: no playback proxy: " + url);
        return fail("refused");
    }
    auto opened = mpv::player_url(url);
    if (!opened) {
        hostlog::write("[ssrf] recording refused for an internal host: " + url + " (" + opened.error() + ")");
        return fail("refused");
    }
    return *opened;
}

uint64_t floor_setting()
{
    const std::string& text = settings().rec_floor_bytes;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' ? v : uint64_t(1) << 30;
}

fw::CommandResult answer(Result<json> r)
{
    if (!r) return fw::error_text(r.error());
    return std::move(*r);
}

fw::CommandResult answer_null(Result<void> r)
{
    if (!r) return fw::error_text(r.error());
    return json(nullptr);
}

// Epoch milliseconds from a JSON number (the page sends them as numbers).
std::expected<std::optional<int64_t>, fw::CommandError> arg_opt_ms(const Call& call, const char* key)
{
    auto it = call.args.find(key);
    if (it == call.args.end() || it->is_null()) return std::nullopt;
    if (!it->is_number() || !std::isfinite(it->get<double>())) return fw::error_text(fw::invalid_argument_error(call.command, key, "number"));
    return static_cast<int64_t>(std::llround(it->get<double>()));
}

record::Service* g_service = nullptr;

} // namespace

void stop_recordings()
{
    if (g_service) g_service->shutdown();
}

void register_record_commands(fw::CommandTable& table, AppState& state)
{
    record::ServiceOptions options;
    options.store_file = paths::config_dir() / "recordings.json";
    options.program = settings().recorder;
    options.floor = floor_setting();
    options.default_folder = record::default_folder();
    options.route = routed_input;
    options.emit = [](const std::string& name, const json& payload) { fw::emit(name, payload); };
    // The proxy is started when the first recording needs it, as for mpv.
    options.proxy = [] { return mpv::playback_proxy_url(); };
    // Kept for the life of the process: its scheduler and recorders run until the very end.
    static record::Service* const service = new record::Service(std::move(options));
    g_service = service;
    service->run_scheduler();

    table.add_sync("rec_start", [](const Call& call) -> fw::CommandResult {
        OVZ_TRY(url, fw::arg_string(call, "url"));
        OVZ_TRY(channel, fw::arg_string(call, "channel"));
        OVZ_TRY(title, fw::arg_string(call, "title"));
        OVZ_TRY(end, arg_opt_ms(call, "end"));
        OVZ_TRY(source, fw::arg_string(call, "source"));
        return answer(service->start_now(url, channel, title, end, source));
    });
    table.add_sync("rec_stop", [](const Call& call) -> fw::CommandResult {
        OVZ_TRY(id, fw::arg_string(call, "id"));
        return answer(service->stop(id));
    });
    table.add_sync("rec_schedule", [](const Call& call) -> fw::CommandResult {
        record::ScheduleRequest request;
        OVZ_TRY(channel, fw::arg_string(call, "channel"));
        OVZ_TRY(title, fw::arg_string(call, "title"));
        OVZ_TRY(start, fw::arg_number(call, "start"));
        OVZ_TRY(end, fw::arg_number(call, "end"));
        OVZ_TRY(source, fw::arg_string(call, "source"));
        OVZ_TRY(key, fw::arg_opt_string(call, "key"));
        if (!std::isfinite(start) || !std::isfinite(end)) return fw::error_text("start and end must be numbers");
        request.channel = channel;
        request.title = title;
        request.start = std::llround(start);
        request.end = std::llround(end);
        request.source = source;
        request.key = key;
        return answer(service->schedule(request));
    });
    table.add_sync("rec_begin", [](const Call& call) -> fw::CommandResult {
        OVZ_TRY(id, fw::arg_string(call, "id"));
        OVZ_TRY(url, fw::arg_opt_string(call, "url"));
        OVZ_TRY(reason, fw::arg_opt_string(call, "reason"));
        return answer(service->begin(id, url, reason));
    });
    table.add_sync("rec_cancel", [](const Call& call) -> fw::CommandResult {
        OVZ_TRY(id, fw::arg_string(call, "id"));
        return answer_null(service->cancel(id));
    });
    table.add_sync("rec_delete", [](const Call& call) -> fw::CommandResult {
        OVZ_TRY(id, fw::arg_string(call, "id"));
        return answer_null(service->remove(id));
    });
    table.add_sync("rec_list", [](const Call&) -> fw::CommandResult { return service->list(); });
    table.add_sync("rec_set_folder", [](const Call& call) -> fw::CommandResult {
        OVZ_TRY(path, fw::arg_string(call, "path"));
        return answer(service->set_folder(path));
    });
    table.add_sync("rec_play", [&state](const Call& call) -> fw::CommandResult {
        OVZ_TRY(id, fw::arg_string(call, "id"));
        OVZ_TRY(from, fw::arg_number(call, "from"));
        // Only a file of the store, found by its id: the page never names a path, and mpv_play's
        // address check is left as it is for every other URL.
        auto playable = service->playable(id);
        if (!playable || !state.mpv) return json(false);
        // A file still being written is followed as it grows.
        std::string target = playable->growing ? "appending://" + playable->file.string() : playable->file.string();
        hostlog::write("[play] recording " + id + (playable->growing ? " (growing)" : "") + " from " + std::to_string(static_cast<long long>(from)) + " s");
        return json(state.mpv->send(mpv::cmd::Play { target, false, std::isfinite(from) && from > 0 ? from : 0 }));
    });
}

} // namespace ovz
