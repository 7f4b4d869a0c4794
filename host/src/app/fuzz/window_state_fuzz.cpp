// libFuzzer harness: the window-state.json reader on any text; what it accepts serialises back to
// the same state, and clamping puts it inside the monitor it is brought onto.

#include "app/window_state.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto state = ovz::parse_window_state(text);
    if (!state) return 0;
    auto again = ovz::parse_window_state(ovz::serialize_window_state(*state));
    if (!again || ovz::serialize_window_state(*again) != ovz::serialize_window_state(*state)) std::abort();
    const std::vector<ovz::fw::Rect> monitors = { { 0, 0, 1920, 1080 }, { -1280, 0, 1280, 1024 } };
    ovz::WindowState clamped = ovz::clamp_to_monitors(*state, monitors);
    bool inside = false;
    for (const auto& m : monitors)
        inside = inside
            || (clamped.x >= m.x && clamped.y >= m.y && static_cast<long long>(clamped.x) + clamped.w <= static_cast<long long>(m.x) + m.width
                && static_cast<long long>(clamped.y) + clamped.h <= static_cast<long long>(m.y) + m.height);
    if (!inside) std::abort();
    return 0;
}
