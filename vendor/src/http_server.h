#pragma once
// HTTP/1.1 with keep-alive over libmicrohttpd: event-driven connection handling in a small pool
// of threads, so a slow client holds a socket and a little memory, never a worker.
#include <functional>

#include "service.h"

namespace ovz::vendor {

// Serves until SIGTERM or SIGINT, then stops accepting, lets requests in flight finish (up to
// the configured grace time) and returns. `on_listening` receives the bound port.
int serve_http(Service& service, const std::function<void(int port)>& on_listening = {});

}  // namespace ovz::vendor
