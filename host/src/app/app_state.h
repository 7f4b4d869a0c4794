#pragma once
// AppState: the host's one shared state record, handed to every command. The placement of the
// windows over the picture is one record under one mutex: read whole (get) and changed whole
// (update), so a command never sees half of another's change. The lock is never held across a
// window call or a wait.

#include "framework/app.h"
#include "mpv/controller.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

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
    // Changes the value under the lock (`change` gets it by reference) and answers it as left.
    template <typename F>
    T update(F&& change)
    {
        std::lock_guard lock(m_mutex);
        std::forward<F>(change)(m_value);
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

// The windows over the picture and everything their placement depends on.
struct Placement {
    std::optional<WindowHandles> handles;
    std::optional<NativeWindow> controls_window;
    std::optional<NativeWindow> osd_window;
    VideoRect video_rect;
    PictureMargins picture_margins;
    double scale_factor = 1.0;
    bool osd_visible = false;
    // mpv shows the current stream's own picture (its first frame has been drawn).
    bool picture_shown = false;
    // The main window is on screen (not minimised): the windows over it go and come with it.
    bool main_shown = true;
};

struct AppState {
    std::shared_ptr<mpv::MpvController> mpv;
    Guarded<Placement> placement;
};

} // namespace ovz
