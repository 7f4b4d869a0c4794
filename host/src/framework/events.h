#pragma once
// The event bus: host → every web view. Callable from any thread; delivery happens on the UI thread.
// A page's own emit is relayed to every web view by the framework itself.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace ovz::fw {

void emit(const std::string& name, const nlohmann::json& payload);

// The host's own ear on the bus: hears every message a page sends that passed the message gate
// (on the UI thread), besides the pages themselves.
void set_bus_observer(std::function<void(const std::string& name, const nlohmann::json& payload)> observer);

// For tests and headless tools: replaces delivery to web views with a sink (nullptr restores).
void set_emit_sink(std::function<void(const std::string&, const nlohmann::json&)> sink);

} // namespace ovz::fw
