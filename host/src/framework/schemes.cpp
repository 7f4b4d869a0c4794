// Custom URI schemes: the application's own pages (embedded assets under ovz://localhost/) and
// the schemes other layers register, answered asynchronously from any thread.

#include "base/paths.h"
#include "framework/assets.h"
#include "framework/scheme.h"
#include "framework/scripts.h"
#include "framework/ui_state.h"

#include <algorithm>
#include <cstring>
#include <list>

namespace ovz::fw {
namespace {

struct SchemeEntry {
    std::string name;
    SchemeHandler handler;
    bool cors;
};

// The web context keeps a pointer to each entry, so they live in a list that never moves them.
std::list<SchemeEntry>& scheme_registry()
{
    // Leaked on purpose: the web context may call a handler while static destructors run.
    static auto* r = new std::list<SchemeEntry>;
    return *r;
}

// A body WebKit reads in small pieces on the main loop: big ones (a catalogue of tens of MB) are
// thousands of reads, and a memory stream completes each at once, at I/O priority, so the window
// would not be painted until the whole body had been handed over. This stream completes every
// read at idle priority instead: painting and input go first, the body follows in between.
struct OvzBodyStream {
    GInputStream parent;
    std::shared_ptr<std::string>* body; // owned
    size_t offset;
};
struct OvzBodyStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(OvzBodyStream, ovz_body_stream, G_TYPE_INPUT_STREAM)

gssize yielding_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**)
{
    auto* self = reinterpret_cast<OvzBodyStream*>(stream);
    const std::string& body = **self->body;
    size_t n = std::min<size_t>(count, body.size() - self->offset);
    std::memcpy(buffer, body.data() + self->offset, n);
    self->offset += n;
    return static_cast<gssize>(n);
}

void yielding_read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data)
{
    GTask* task = g_task_new(stream, cancellable, callback, data);
    // Returned within the caller's own call, the result reaches the callback from an idle source of
    // this priority in a later iteration of the main loop.
    g_task_set_priority(task, G_PRIORITY_DEFAULT_IDLE);
    if (g_task_return_error_if_cancelled(task)) {
        g_object_unref(task);
        return;
    }
    g_task_return_int(task, yielding_read(stream, buffer, count, cancellable, nullptr));
    g_object_unref(task);
}

gssize yielding_read_finish(GInputStream*, GAsyncResult* result, GError** error) { return g_task_propagate_int(G_TASK(result), error); }

void ovz_body_stream_finalize(GObject* object)
{
    delete reinterpret_cast<OvzBodyStream*>(object)->body;
    G_OBJECT_CLASS(ovz_body_stream_parent_class)->finalize(object);
}

void ovz_body_stream_class_init(OvzBodyStreamClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = ovz_body_stream_finalize;
    GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
    input->read_fn = yielding_read;
    input->read_async = yielding_read_async;
    input->read_finish = yielding_read_finish;
}

void ovz_body_stream_init(OvzBodyStream* self)
{
    self->body = nullptr;
    self->offset = 0;
}

// Bodies up to this size are handed over from a plain memory stream: a few reads, no gap to fill.
constexpr size_t yielding_from = 1024 * 1024;

} // namespace

GInputStream* scheme_body_stream(std::shared_ptr<std::string> body)
{
    if (body->size() >= yielding_from) {
        auto* stream = static_cast<OvzBodyStream*>(g_object_new(ovz_body_stream_get_type(), nullptr));
        stream->body = new std::shared_ptr<std::string>(std::move(body));
        return G_INPUT_STREAM(stream);
    }
    auto* holder = new std::shared_ptr<std::string>(std::move(body));
    GBytesPtr bytes(g_bytes_new_with_free_func((*holder)->data(), (*holder)->size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<std::string>*>(p); }, holder));
    return g_memory_input_stream_new_from_bytes(bytes.get());
}

namespace {

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response)
{
    std::shared_ptr<std::string> body = response.body ? response.body : std::make_shared<std::string>();
    gsize size = body->size();
    GObjectPtr<GInputStream> stream(scheme_body_stream(std::move(body)));
    GObjectPtr<WebKitURISchemeResponse> res(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(res.get(), static_cast<guint>(response.status),
        response.reason.empty() ? nullptr : response.reason.c_str());
    if (!response.content_type.empty()) webkit_uri_scheme_response_set_content_type(res.get(), response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (!response.content_type.empty()) soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(res.get(), headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, res.get());
}

std::string read_request_body(WebKitURISchemeRequest* request)
{
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    GObjectPtr<GInputStream> owned(stream);
    char buffer[65536];
    for (;;) {
        gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        body.append(buffer, static_cast<size_t>(n));
    }
    return body;
}

void on_custom_scheme(WebKitURISchemeRequest* request, gpointer data)
{
    auto* entry = static_cast<SchemeEntry*>(data);
    SchemeRequest req;
    req.uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method ? method : "GET";
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            h, [](const char* name, const char* value, gpointer out) {
                static_cast<HeaderList*>(out)->emplace_back(name, value);
            },
            &req.headers);
    }
    req.body = read_request_body(request);
    // The request stays alive until it is answered, whichever thread answers it.
    std::shared_ptr<WebKitURISchemeRequest> owned(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
    auto responded = std::make_shared<std::atomic<bool>>(false);
    entry->handler(std::move(req), [owned, responded](SchemeResponse response) {
        if (responded->exchange(true)) return;
        ui_post([owned, response = std::move(response)]() mutable { finish_scheme_request(owned.get(), std::move(response)); });
    });
}

// The application's own pages: embedded assets under ovz://localhost/.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer)
{
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
    if (path.empty() || path == "/") path = "/index.html";
    SchemeResponse res;
    res.headers = { { "Content-Security-Policy", content_security_policy } };
    if (auto asset = assets::load(path)) {
        res.status = 200;
        res.content_type = asset->content_type;
        res.body = std::make_shared<std::string>(std::move(asset->body));
    } else {
        res.status = 404;
        res.content_type = "text/plain";
        res.body = std::make_shared<std::string>("not found");
    }
    finish_scheme_request(request, std::move(res));
}

} // namespace

WebKitWebContext* web_context()
{
    UiState& s = ui();
    if (s.context) return s.context.get();
    std::string data = paths::data_dir().string();
    std::string cache = (paths::data_dir() / "cache").string();
    GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new("base-data-directory", data.c_str(),
        "base-cache-directory", cache.c_str(), nullptr));
    s.context.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitWebContext* context = s.context.get();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_web_context_register_uri_scheme(context, "ovz", on_app_scheme, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ovz");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ovz");
    for (auto& entry : scheme_registry()) {
        webkit_web_context_register_uri_scheme(context, entry.name.c_str(), on_custom_scheme, &entry, nullptr);
        webkit_security_manager_register_uri_scheme_as_secure(security, entry.name.c_str());
        if (entry.cors) webkit_security_manager_register_uri_scheme_as_cors_enabled(security, entry.name.c_str());
    }
    return context;
}

void register_scheme(const std::string& name, SchemeHandler handler, bool cors_enabled)
{
    scheme_registry().push_back({ name, std::move(handler), cors_enabled });
}

} // namespace ovz::fw
