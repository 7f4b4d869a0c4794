#pragma once
// What the player does when the web engine's process ends under it: load the pages again, and when
// that keeps failing, start over in the engine's plainest rendering mode; when even that keeps
// failing, say so in a native message instead of leaving a blank window.

#include <chrono>
#include <deque>
#include <filesystem>

namespace ovz {

enum class RenderMode { Normal,
    Safe };

// The decision alone, with the clock passed in, so that it is tested without a web engine.
class WebCrashPolicy {
public:
    using Instant = std::chrono::steady_clock::time_point;
    enum class Action { Reload,
        FallBack,
        GiveUp };

    static constexpr int crash_limit = 3; // ends of the web process within `window`...
    static constexpr std::chrono::seconds window { 60 }; // ...after which reloading stops

    explicit WebCrashPolicy(RenderMode mode) : m_mode(mode) { }
    Action on_crash(Instant now);
    RenderMode mode() const { return m_mode; }

private:
    RenderMode m_mode;
    std::deque<Instant> m_crashes;
};

// Whether `dri` (normally /dev/dri) holds a GPU render node this user may open. WebKit's DMA-BUF
// renderer needs one: without it, it falls back to buffers in which the transparent windows drawn
// over the picture (the OSD and the controls bar) come out empty.
bool has_render_node(const std::filesystem::path& dri);

// The rendering mode this process was started in (the safe one after a fall-back), with the web
// engine's switches for it set in the environment; without a render node, the DMA-BUF renderer is
// switched off in any mode. Call before GTK starts.
RenderMode settle_render_mode();

// Wires the policy to the web views' end-of-process signal (UI thread, after the windows exist).
void watch_web_process(RenderMode mode);

} // namespace ovz
