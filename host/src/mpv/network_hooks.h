#pragma once
// The DoH side of playback: hooks left empty by a caller are filled with the DoH resolver and the
// address guard of the network module.

#include "mpv/ipc_core.h"

namespace ovz::mpv {

DohHooks with_network_defaults(DohHooks hooks);

} // namespace ovz::mpv
