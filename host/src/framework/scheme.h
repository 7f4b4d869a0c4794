#pragma once
// Custom URI schemes with asynchronous responders. The handler is called on the UI thread with the
// request; it must return at once and answer later through the responder, from any thread.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ovz::fw {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
    std::string uri; // the full URI as the web view gave it
    std::string method; // upper case as sent; "GET" when the engine does not say
    HeaderList headers; // request headers, names as sent
    std::string body; // request body (empty when none)
};

struct SchemeResponse {
    int status = 200;
    std::string reason; // empty: the standard phrase for the status
    std::string content_type; // empty: none
    HeaderList headers;
    // The body is handed over whole and not copied again on its way into the web view.
    std::shared_ptr<std::string> body = std::make_shared<std::string>();
};

using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// The stream a response body is handed to the web view from. WebKit reads it in small pieces on the
// main loop; a big body (1 MiB and more) completes each read at idle priority, so that painting and
// input go between them instead of waiting for the whole body.
GInputStream* scheme_body_stream(std::shared_ptr<std::string> body);

// Registers `name` (e.g. "ovzfetch") before any web view exists. `cors_enabled` lets pages of
// the application origin fetch it with CORS.
void register_scheme(const std::string& name, SchemeHandler handler, bool cors_enabled);

} // namespace ovz::fw
