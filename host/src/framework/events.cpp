#include "framework/events.h"

#include <mutex>

namespace ovz::fw {
namespace {

std::mutex sink_mutex;
std::function<void(const std::string&, const nlohmann::json&)>& sink()
{
    static auto* s = new std::function<void(const std::string&, const nlohmann::json&)>;
    return *s;
}

} // namespace

void set_emit_sink(std::function<void(const std::string&, const nlohmann::json&)> new_sink)
{
    std::lock_guard lock(sink_mutex);
    sink() = std::move(new_sink);
}

void emit(const std::string& name, const nlohmann::json& payload)
{
    std::function<void(const std::string&, const nlohmann::json&)> s;
    {
        std::lock_guard lock(sink_mutex);
        s = sink();
    }
    if (s) s(name, payload);
}

} // namespace ovz::fw
