#pragma once
// What the desktop session is told about the player, worked out from what the page publishes: the
// media player interface's properties (MPRIS) from the "player-state" message, and whether the
// screensaver is held off. Pure: no bus, no GTK.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovz::desktop {

struct MediaView {
    bool active = false;
    bool live = false;
    bool paused = false;
    std::string title;
    std::string artist; // the programme on air, for a live channel
    std::int64_t position_us = 0;
    std::int64_t length_us = 0; // 0 when unknown or live
    bool can_next = false;
    bool can_previous = false;
    bool can_seek = false;
    // The channel's logo or the film's poster as the provider gives it (http or https only). It is
    // never shown to the desktop: the address may carry the account's credentials.
    std::string art_source;
    // file:// of the local copy of art_source, once there is one.
    std::string art_url;

    bool operator==(const MediaView&) const = default;
};

// Reads a "player-state" payload; anything malformed counts as no player open.
MediaView media_view_of(const nlohmann::json& state);

// "Playing", "Paused" or "Stopped".
const char* playback_status(const MediaView& view);

// The properties of org.mpris.MediaPlayer2.Player whose value differs between two views, for
// PropertiesChanged. Position is left out: clients read it when they need it.
std::vector<std::string> changed_properties(const MediaView& before, const MediaView& after);

// The file type of a downloaded image by its first bytes ("png", "jpg", "gif", "webp"), or nothing
// for anything else (an error page, SVG with its scripts, a truncated answer).
std::optional<std::string> image_type(std::string_view bytes);

// Whether the screensaver is held off: the page asks for it while a picture plays, and it holds
// only while the main window is shown (a minimised or hidden player lets the screen sleep).
class InhibitGate {
public:
    // Each answers the new decision when it changed, nothing otherwise.
    std::optional<bool> set_page_hold(bool hold);
    std::optional<bool> set_window_shown(bool shown);
    bool inhibited() const { return inhibited_; }

private:
    std::optional<bool> settle();
    bool page_hold_ = false;
    bool window_shown_ = true;
    bool inhibited_ = false;
};

} // namespace ovz::desktop
