#pragma once
// Small blocking-socket helpers shared by the host's stream relays (the playback proxy and the
// RTSP relay): a whole send, a pinned connect and a loopback listener.

#include "base/fd.h"
#include "base/result.h"

#include <cstdint>
#include <string>

namespace ovz::net {

// Sends everything or answers false (a reset, a closed peer); never raises SIGPIPE.
bool send_all(int fd, const char* data, size_t size);

// Connects to a numeric address (IPv4 or bare IPv6 text) within the connect time limit and
// answers a blocking socket.
Result<Fd> connect_to(const std::string& address, uint16_t port);

// A listening socket on 127.0.0.1 on a port the system picks, with that port.
struct Listener {
    Fd fd;
    uint16_t port = 0;
};
Result<Listener> listen_loopback(int backlog);

} // namespace ovz::net
