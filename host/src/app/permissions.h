#pragma once
// What each window of the player may ask of the host. The main window runs the whole interface;
// the controls bar and the OSD, which float over the picture, only drive playback and report what
// they paint. Every command and bus event outside a window's list is refused, so a page in one of
// those windows cannot start a stream, exit the program, update it or speak for the main window.

#include "framework/invoke.h"

#include <string_view>

namespace ovz {

bool window_may(std::string_view label, fw::MessageKind kind, std::string_view name);

} // namespace ovz
