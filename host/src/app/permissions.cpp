#include "app/permissions.h"

#include <algorithm>

namespace ovz {
namespace {

using Names = std::initializer_list<std::string_view>;

bool listed(Names names, std::string_view name) { return std::find(names.begin(), names.end(), name) != names.end(); }

} // namespace

bool window_may(std::string_view label, fw::MessageKind kind, std::string_view name)
{
    if (label == "main") return true;
    const bool invoke = kind == fw::MessageKind::Invoke;
    if (label == "controls") {
        // Play/pause, seek and volume of the stream the main window plays; its own visibility;
        // the keyboard back to the main window; player commands to the main window's player.
        return invoke ? listed({ "mpv_pause", "mpv_set_pause", "mpv_seek", "mpv_volume", "controls_show", "focus_main", "jurnal_pagina" }, name)
                      : listed({ "player-cmd" }, name);
    }
    if (label == "osd") {
        // The boxes it paints (for screens without transparency) and the input it sends back.
        return invoke ? listed({ "osd_shape", "jurnal_pagina" }, name) : listed({ "osd-intrare" }, name);
    }
    return false;
}

} // namespace ovz
