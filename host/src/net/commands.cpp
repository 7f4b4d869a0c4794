#include "net/commands.h"

#include "doh/doh.h"
#include "doh/doh_state.h"
#include "base/host_log.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "net/fetch.h"
#include "net/guard.h"

namespace ovz::net {
namespace {

using fw::json;

bool from_main(const fw::Call& call) { return call.label == "main"; }

} // namespace

std::optional<FetchOptions> fetch_options_from_json(const json& v)
{
    FetchOptions o;
    if (v.is_null()) return o;
    if (!v.is_object()) return std::nullopt;
    auto text = [&](const char* key, std::optional<std::string>& out) {
        auto it = v.find(key);
        if (it == v.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!text("method", o.method) || !text("body", o.body) || !text("allow_host", o.allow_host)) return std::nullopt;
    if (auto it = v.find("headers"); it != v.end() && !it->is_null()) {
        if (!it->is_object()) return std::nullopt;
        std::map<std::string, std::string> headers;
        for (auto& [k, value] : it->items()) {
            if (!value.is_string()) return std::nullopt;
            headers[k] = value.get<std::string>();
        }
        o.headers = std::move(headers);
    }
    if (auto it = v.find("timeout_ms"); it != v.end() && !it->is_null()) {
        if (!it->is_number_unsigned()) {
            if (!it->is_number_integer() || it->get<int64_t>() < 0) return std::nullopt;
        }
        o.timeout_ms = it->get<uint64_t>();
    }
    return o;
}

void register_net_commands(fw::CommandTable& table)
{
    table.add("net_fetch", [](const fw::Call& call, fw::Reply reply) {
        auto url = fw::arg_string(call, "url");
        if (!url) return reply(std::unexpected(url.error()));
        auto raw = fw::arg_opt_object(call, "options");
        if (!raw) return reply(std::unexpected(raw.error()));
        auto options = fetch_options_from_json(raw->value_or(json()));
        if (!options) return reply(fw::error_text(fw::invalid_argument_error(call.command, "options", "struct FetchOptions")));
        if (!from_main(call)) return reply(fw::error_text(fw::refused_text));
        fetch_guarded_async(*url, std::move(*options), [reply = std::move(reply)](FetchResult r) {
            if (!r) return reply(fw::error_text(r.error().text));
            // The invoke channel's JSON objects keep their keys sorted, so the order of status,
            // body and url is not kept on the wire; readers use the names.
            json out = json::object();
            out["status"] = r->status;
            out["body"] = utf8::lossy(*r->body);
            out["url"] = r->final_url;
            reply(std::move(out));
        });
    });

    table.add_sync("set_allowed_host", [](const fw::Call& call) -> fw::CommandResult {
        OVZ_TRY(host, fw::arg_opt_string(call, "host"));
        if (!from_main(call)) return fw::error_null();
        set_allowed_host(host);
        return json();
    });

    table.add_sync("doh_info", [](const fw::Call&) -> fw::CommandResult {
        json providers = json::array();
        for (const auto& p : doh::provider_table()) providers.push_back({ { "id", p.id }, { "label", p.label } });
        return json { { "provider", doh::current_provider() }, { "providers", providers } };
    });

    table.add_sync("doh_set", [](const fw::Call& call) -> fw::CommandResult {
        OVZ_TRY(id, fw::arg_number(call, "id"));
        double value = id;
        if (value < 0 || value > 255 || value != static_cast<double>(static_cast<int>(value)))
            return fw::error_text(fw::invalid_argument_error(call.command, "id", "u8"));
        if (!from_main(call)) return json(doh::current_provider());
        int wanted = static_cast<int>(value);
        bool known = false;
        for (const auto& p : doh::provider_table()) known = known || p.id == wanted;
        int in_force = (wanted == 0 || known) ? wanted : 1;
        // In force for this run either way; a full disk keeps the last choice for the next start.
        if (auto saved = doh::set_and_save_provider(in_force, doh::doh_state_path()); !saved)
            hostlog::write("[doh] the choice is in force but could not be kept: " + saved.error());
        return json(in_force);
    });
}

} // namespace ovz::net
