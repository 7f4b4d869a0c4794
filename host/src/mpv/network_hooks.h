#pragma once
// The one place playback reaches into the DoH resolver and the address guard of the network
// module. Hooks left empty by a caller are filled with those real functions here.

#include "mpv/controller.h"
#include "mpv/ipc_core.h"

namespace ovz::mpv {

DohHooks with_network_defaults(DohHooks hooks);
PlayGuardHooks with_network_defaults(PlayGuardHooks hooks);

} // namespace ovz::mpv
