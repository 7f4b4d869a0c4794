#include "base/desktop_state.h"

#include <cctype>
#include <cmath>

namespace ovz::desktop {
namespace {

std::string text_of(const nlohmann::json& o, const char* key)
{
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_of(const nlohmann::json& o, const char* key)
{
    auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
}

std::int64_t micros_of(const nlohmann::json& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return 0;
    double seconds = it->get<double>();
    // A week is longer than anything the player shows; beyond it the value is nonsense.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 7 * 24 * 3600.0) return 0;
    return static_cast<std::int64_t>(seconds * 1'000'000);
}

} // namespace

MediaView media_view_of(const nlohmann::json& state)
{
    MediaView v;
    if (!state.is_object() || !flag_of(state, "active")) return v;
    v.active = true;
    v.live = flag_of(state, "live");
    v.paused = flag_of(state, "paused");
    v.title = text_of(state, "title");
    v.position_us = micros_of(state, "position");
    v.length_us = v.live ? 0 : micros_of(state, "duration");
    if (v.live) v.artist = text_of(state, "subtitle");
    v.can_next = flag_of(state, "hasNext");
    v.can_previous = flag_of(state, "hasPrev");
    v.can_seek = v.length_us > 0;
    std::string art = text_of(state, "art");
    auto starts = [&art](std::string_view prefix) {
        if (art.size() <= prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(art[i])) != prefix[i]) return false;
        return true;
    };
    if (starts("http://") || starts("https://")) v.art_source = std::move(art);
    return v;
}

std::optional<std::string> image_type(std::string_view b)
{
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return "png";
    if (b.starts_with("\xff\xd8\xff")) return "jpg";
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "gif";
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
    return std::nullopt;
}

const char* playback_status(const MediaView& view)
{
    if (!view.active) return "Stopped";
    return view.paused ? "Paused" : "Playing";
}

std::vector<std::string> changed_properties(const MediaView& a, const MediaView& b)
{
    std::vector<std::string> out;
    if (std::string(playback_status(a)) != playback_status(b)) out.emplace_back("PlaybackStatus");
    if (a.title != b.title || a.artist != b.artist || a.length_us != b.length_us || a.active != b.active || a.art_url != b.art_url)
        out.emplace_back("Metadata");
    if (a.can_next != b.can_next) out.emplace_back("CanGoNext");
    if (a.can_previous != b.can_previous) out.emplace_back("CanGoPrevious");
    if (a.can_seek != b.can_seek) out.emplace_back("CanSeek");
    if (a.active != b.active) {
        out.emplace_back("CanPlay");
        out.emplace_back("CanPause");
    }
    return out;
}

std::optional<bool> InhibitGate::set_page_hold(bool hold)
{
    page_hold_ = hold;
    return settle();
}

std::optional<bool> InhibitGate::set_window_shown(bool shown)
{
    window_shown_ = shown;
    return settle();
}

std::optional<bool> InhibitGate::settle()
{
    bool want = page_hold_ && window_shown_;
    if (want == inhibited_) return std::nullopt;
    inhibited_ = want;
    return want;
}

} // namespace ovz::desktop
