#include "app/window_state.h"

#include "base/host_log.h"
#include "base/paths.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace ovz {
namespace {

constexpr int fallback_x = 100, fallback_y = 100;
constexpr unsigned fallback_w = 1600, fallback_h = 900;
// No window is restored larger than this on a side, whatever the file says.
constexpr unsigned max_restored_side = 16384;

std::filesystem::path state_file() { return paths::config_dir() / "window-state.json"; }

bool read_int(const nlohmann::json& j, const char* key, long long lo, long long hi, long long& out)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return false;
    long long v = it->is_number_unsigned() ? static_cast<long long>(std::min<unsigned long long>(it->get<unsigned long long>(), LLONG_MAX)) : it->get<long long>();
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

bool read_bool(const nlohmann::json& j, const char* key, bool& out)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

} // namespace

std::optional<WindowState> parse_window_state(std::string_view text)
{
    bool duplicate = false;
    std::set<std::string> seen;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
            duplicate = true;
        return true;
    };
    nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), callback, false);
    if (duplicate || j.is_discarded() || !j.is_object()) return std::nullopt;
    long long x, y, w, h;
    WindowState s;
    if (!read_int(j, "x", INT_MIN, INT_MAX, x) || !read_int(j, "y", INT_MIN, INT_MAX, y) || !read_int(j, "w", 0, UINT_MAX, w)
        || !read_int(j, "h", 0, UINT_MAX, h) || !read_bool(j, "maximized", s.maximized) || !read_bool(j, "fullscreen", s.fullscreen))
        return std::nullopt;
    s.x = static_cast<int>(x);
    s.y = static_cast<int>(y);
    s.w = static_cast<unsigned>(w);
    s.h = static_cast<unsigned>(h);
    return s;
}

std::string serialize_window_state(const WindowState& s)
{
    std::ostringstream out;
    out << "{\"x\":" << s.x << ",\"y\":" << s.y << ",\"w\":" << s.w << ",\"h\":" << s.h
        << ",\"maximized\":" << (s.maximized ? "true" : "false") << ",\"fullscreen\":" << (s.fullscreen ? "true" : "false") << "}";
    return out.str();
}

bool fits_on_a_monitor(const WindowState& s, const fw::Rect& m)
{
    long long right = std::min<long long>(static_cast<long long>(m.x) + m.width, static_cast<long long>(s.x) + s.w);
    long long left = std::max<long long>(m.x, s.x);
    long long bottom = std::min<long long>(static_cast<long long>(m.y) + m.height, static_cast<long long>(s.y) + s.h);
    long long top = std::max<long long>(m.y, s.y);
    return right - left >= 120 && bottom - top >= 120;
}

bool should_restore(const WindowState& s, const std::vector<fw::Rect>& monitors)
{
    if (monitors.empty()) return true;
    return std::any_of(monitors.begin(), monitors.end(), [&](const fw::Rect& m) { return fits_on_a_monitor(s, m); });
}

WindowState state_to_save(bool fullscreen, bool maximized, std::optional<fw::Rect> outer_position,
    std::optional<fw::Rect> inner_size, const std::optional<WindowState>& on_disk)
{
    WindowState s;
    s.fullscreen = fullscreen;
    s.maximized = maximized;
    if (!fullscreen && !maximized) {
        s.x = outer_position ? outer_position->x : fallback_x;
        s.y = outer_position ? outer_position->y : fallback_y;
        s.w = inner_size ? static_cast<unsigned>(std::max(inner_size->width, 0)) : fallback_w;
        s.h = inner_size ? static_cast<unsigned>(std::max(inner_size->height, 0)) : fallback_h;
    } else if (on_disk) {
        s.x = on_disk->x;
        s.y = on_disk->y;
        s.w = on_disk->w;
        s.h = on_disk->h;
    } else {
        s.x = fallback_x;
        s.y = fallback_y;
        s.w = fallback_w;
        s.h = fallback_h;
    }
    return s;
}

std::optional<WindowState> load_window_state()
{
    std::ifstream in(state_file());
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return parse_window_state(ss.str());
}

WindowState clamp_to_monitors(const WindowState& s, const std::vector<fw::Rect>& monitors)
{
    WindowState out = s;
    out.w = std::min(out.w, max_restored_side);
    out.h = std::min(out.h, max_restored_side);
    if (monitors.empty()) return out;
    // The monitor the window mostly lies on; the first one when it lies on none.
    const fw::Rect* best = &monitors.front();
    long long best_area = -1;
    for (const fw::Rect& m : monitors) {
        long long w = std::min<long long>(static_cast<long long>(m.x) + m.width, static_cast<long long>(s.x) + s.w) - std::max<long long>(m.x, s.x);
        long long h = std::min<long long>(static_cast<long long>(m.y) + m.height, static_cast<long long>(s.y) + s.h) - std::max<long long>(m.y, s.y);
        long long area = w > 0 && h > 0 ? w * h : 0;
        if (area > best_area) {
            best_area = area;
            best = &m;
        }
    }
    const fw::Rect& m = *best;
    if (m.width <= 0 || m.height <= 0) return out;
    out.w = std::min<unsigned>(out.w, static_cast<unsigned>(m.width));
    out.h = std::min<unsigned>(out.h, static_cast<unsigned>(m.height));
    long long max_x = static_cast<long long>(m.x) + m.width - out.w;
    long long max_y = static_cast<long long>(m.y) + m.height - out.h;
    out.x = static_cast<int>(std::clamp<long long>(s.x, m.x, max_x));
    out.y = static_cast<int>(std::clamp<long long>(s.y, m.y, max_y));
    return out;
}

void restore_geometry(fw::WindowOptions& o, const WindowState& saved, double scale)
{
    // GTK positions and sizes windows in logical units; the file holds physical pixels, so a
    // window saved at scale 2 reopens at the same size on the screen instead of twice as large.
    if (!(scale >= 1)) scale = 1;
    o.x = static_cast<int>(std::floor(saved.x / scale));
    o.y = static_cast<int>(std::floor(saved.y / scale));
    o.width = std::max(static_cast<int>(saved.w / scale), o.min_width);
    o.height = std::max(static_cast<int>(saved.h / scale), o.min_height);
    o.maximized = saved.maximized;
    o.fullscreen = saved.fullscreen;
}

void apply_saved_state(fw::WindowOptions& o, const std::optional<WindowState>& stored)
{
    const std::vector<fw::Rect> monitors = fw::monitors();
    if (!stored || !should_restore(*stored, monitors)) return;
    // A saved size larger than the screen (or than any window system allows) would keep the page
    // from ever being shown: the geometry is brought onto the monitor it belongs to first.
    const WindowState saved = clamp_to_monitors(*stored, monitors);
    restore_geometry(o, saved, fw::scale_at(saved.x, saved.y));
}

void save_window_state()
{
    bool fullscreen = fw::is_fullscreen("main").value_or(false);
    bool maximized = fw::is_maximized("main").value_or(false);
    std::optional<fw::Rect> outer = fw::logical_geometry("main");
    std::optional<fw::Rect> inner = fw::inner_size("main");
    double scale = fw::scale_factor("main").value_or(1.0);
    if (outer) {
        outer->x = static_cast<int>(outer->x * scale);
        outer->y = static_cast<int>(outer->y * scale);
    }
    std::optional<WindowState> on_disk = (fullscreen || maximized) ? load_window_state() : std::nullopt;
    WindowState s = state_to_save(fullscreen, maximized, outer, inner, on_disk);
    // A full disk keeps the last whole file (the window reopens where it was before); it is said in the log.
    if (auto saved = paths::write_file_atomic(state_file(), serialize_window_state(s)); !saved)
        hostlog::write("[window] the window's place could not be kept: " + saved.error());
}

} // namespace ovz
