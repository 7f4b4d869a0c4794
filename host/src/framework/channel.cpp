// The invoke channel (page → host commands, answered from any thread) and the event bus delivery
// (host → every page).

#include "base/runtime.h"
#include "framework/events.h"
#include "framework/invoke.h"
#include "framework/ui_state.h"

#include <exception>

namespace ovz::fw {
namespace {

Dispatcher& dispatcher()
{
    static auto* d = new Dispatcher;
    return *d;
}

std::function<void(const std::string&, const nlohmann::json&)>& bus_observer()
{
    // Leaked on purpose: late messages may arrive while static destructors run.
    static auto* o = new std::function<void(const std::string&, const nlohmann::json&)>;
    return *o;
}

// Set once at setup on the UI thread, read only there (messages arrive on the UI thread).
MessageGate& gate()
{
    static auto* g = new MessageGate;
    return *g;
}

bool passes(const std::string& label, MessageKind kind, const std::string& name)
{
    return !gate() || gate()(label, kind, name);
}

bool is_app_page(WebKitWebView* view)
{
    const char* uri = webkit_web_view_get_uri(view);
    return uri && g_str_has_prefix(uri, app_origin);
}

void reply_envelope(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text)
{
    GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

} // namespace

void deliver_to_all(const std::string& name, const nlohmann::json& payload)
{
    std::string script = "window.__OVZ__&&window.__OVZ__.__deliver(" + json(name).dump() + ","
        + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
    for (auto& [label, rec] : ui().by_label) {
        if (!rec->view || !is_app_page(rec->view)) continue;
        webkit_web_view_evaluate_javascript(rec->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
            nullptr, nullptr, nullptr, nullptr);
    }
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    WindowRecord* rec = record_of(data);
    JSCContext* context = jsc_value_get_context(value);
    // Only the application's own pages speak to the host; anything else gets a refusal.
    if (!rec->view || !is_app_page(rec->view) || !jsc_value_is_string(value)) {
        reply_envelope(reply, context, R"({"err":"refused"})");
        return TRUE;
    }
    GCharPtr text(jsc_value_to_string(value));
    json message = json::parse(text.get(), nullptr, false);
    if (!message.is_object() || !message.contains("t") || !message["t"].is_string()) {
        reply_envelope(reply, context, R"({"err":"malformed message"})");
        return TRUE;
    }
    std::string kind = message["t"].get<std::string>();
    if (kind == "emit") {
        if (!message.contains("name") || !message["name"].is_string()) {
            reply_envelope(reply, context, R"({"err":"malformed message"})");
            return TRUE;
        }
        if (!passes(rec->label, MessageKind::Emit, message["name"].get<std::string>())) {
            reply_envelope(reply, context, json { { "err", refused_text } }.dump());
            return TRUE;
        }
        json payload = message.contains("payload") ? message["payload"] : json(nullptr);
        deliver_to_all(message["name"].get<std::string>(), payload);
        if (bus_observer()) bus_observer()(message["name"].get<std::string>(), payload);
        reply_envelope(reply, context, R"({"ok":null})");
        return TRUE;
    }
    if (kind != "invoke" || !message.contains("cmd") || !message["cmd"].is_string()) {
        reply_envelope(reply, context, R"({"err":"malformed message"})");
        return TRUE;
    }
    if (!passes(rec->label, MessageKind::Invoke, message["cmd"].get<std::string>())) {
        reply_envelope(reply, context, json { { "err", refused_text } }.dump());
        return TRUE;
    }
    Call call;
    call.command = message["cmd"].get<std::string>();
    call.args = message.contains("args") && message["args"].is_object() ? message["args"] : json::object();
    call.label = rec->label;
    // The reply and its context stay alive until the answer, whichever thread gives it.
    std::shared_ptr<WebKitScriptMessageReply> owned_reply(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
    std::shared_ptr<JSCContext> owned_context(JSC_CONTEXT(g_object_ref(context)), g_object_unref);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    Reply respond = [owned_reply, owned_context, answered](CommandResult result) {
        if (answered->exchange(true)) return;
        json envelope = json::object();
        if (result) envelope["ok"] = *result;
        else envelope["err"] = result.error().text ? json(*result.error().text) : json(nullptr);
        std::string out = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
        ui_post([owned_reply, owned_context, out = std::move(out)] { reply_envelope(owned_reply.get(), owned_context.get(), out); });
    };
    rt::spawn([call = std::move(call), respond]() mutable {
        Dispatcher& d = dispatcher();
        if (!d) {
            respond(error_text(unknown_command_error(call.command)));
            return;
        }
        // A command that throws still answers its page, which would otherwise wait for ever; the
        // worker's last-resort catch then logs it.
        std::string command = call.command;
        try {
            d(std::move(call), respond);
        } catch (const std::exception& e) {
            respond(error_text("command " + command + " failed: " + e.what()));
            throw;
        }
    });
    return TRUE;
}
void set_dispatcher(Dispatcher d) { dispatcher() = std::move(d); }
void set_message_gate(MessageGate g) { gate() = std::move(g); }
void set_bus_observer(std::function<void(const std::string&, const nlohmann::json&)> observer) { bus_observer() = std::move(observer); }

} // namespace ovz::fw
