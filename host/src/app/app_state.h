#pragma once
// AppState: the host's one shared state record, handed to every command. Every field but the
// first has its own mutex; no code path holds two of these locks at once, and none is held across
// a window call or a wait. Use the get/set helpers, which lock, copy and release.

#include "framework/app.h"
#include "mpv/controller.h"

#include <memory>
#include <mutex>
#include <optional>

namespace ovz {

using fw::NativeWindow;
using mpv::PictureMargins;

struct WindowHandles {
    NativeWindow main = 0;
    NativeWindow video_host = 0;
};

struct VideoRect {
    double fx = 0, fy = 0, fw = 0, fh = 0;
    bool visible = false;
};

template <typename T>
class Guarded {
public:
    explicit Guarded(T initial = T {}) : m_value(std::move(initial)) { }
    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

struct AppState {
    std::shared_ptr<mpv::MpvController> mpv;
    Guarded<std::optional<WindowHandles>> window_handles;
    Guarded<VideoRect> video_rect;
    Guarded<std::optional<NativeWindow>> controls_window;
    Guarded<std::optional<NativeWindow>> osd_window;
    Guarded<PictureMargins> picture_margins;
    Guarded<double> scale_factor { 1.0 };
    Guarded<bool> osd_visible { false };
    // mpv shows the current stream's own picture (its first frame has been drawn).
    Guarded<bool> picture_shown { false };
};

} // namespace ovz
