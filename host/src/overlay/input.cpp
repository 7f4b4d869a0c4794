/*
 * Turns mouse input from the video window into "mpv-event" payloads and focus requests, through
 * one process-wide InputState. Each entry point copies the sink it needs while holding the mutex
 * and calls it only after unlocking, so a sink that calls back into these functions cannot
 * deadlock on the non-recursive mutex. Until set_sinks runs, all input is dropped.
 */
#include "overlay/input.h"

#include <chrono>
#include <mutex>
#include <optional>

namespace ovz::overlay {
namespace {

constexpr int64_t activity_interval_ms = 200;

struct InputState {
    std::mutex mutex; // guards every field; never held while calling a sink
    std::optional<InputSinks> sinks;
    std::function<int64_t()> clock;
    std::optional<std::pair<int, int>> last_position;
    std::optional<int64_t> last_activity_ms;
};

InputState& state()
{
    // Allocated once and never deleted, so there is no destruction order to worry about at exit.
    static auto* s = new InputState;
    return *s;
}

int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void emit_type(const char* type)
{
    std::function<void(const nlohmann::json&)> emit;
    {
        InputState& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.sinks) return;
        emit = s.sinks->emit;
    }
    if (emit) emit(nlohmann::json { { "type", type } });
}

} // namespace

void set_sinks(InputSinks sinks)
{
    InputState& s = state();
    std::lock_guard lock(s.mutex);
    // Only the first call takes effect; later sinks are ignored until reset_for_tests clears the
    // state.
    if (!s.sinks) s.sinks = std::move(sinks);
}

void set_clock(std::function<int64_t()> clock)
{
    InputState& s = state();
    std::lock_guard lock(s.mutex);
    s.clock = std::move(clock);
}

void on_motion(int x, int y)
{
    InputState& s = state();
    std::function<void(const nlohmann::json&)> emit;
    {
        std::lock_guard lock(s.mutex);
        if (!s.sinks) return;
        // The clock is read with the mutex held, so an injected clock must not call into these
        // functions.
        int64_t now = s.clock ? s.clock() : steady_ms();
        std::pair<int, int> pos { x, y };
        // A throttled move leaves last_position and last_activity_ms untouched, so moves at 0, 50
        // and 250 ms emit at 0 and 250 only.
        if (s.last_position == pos) return;
        // At most one activity event per 200 ms keeps a moving mouse from flooding the bus.
        if (s.last_activity_ms && now - *s.last_activity_ms < activity_interval_ms) return;
        s.last_position = pos;
        s.last_activity_ms = now;
        emit = s.sinks->emit;
    }
    if (emit) emit(nlohmann::json { { "type", "activity" } });
}

void on_button_press(Button button)
{
    if (button == Button::Other) return;
    std::function<void()> raise;
    {
        InputState& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.sinks) return;
        raise = s.sinks->raise_main;
    }
    // Clicking the video hands keyboard focus back to the page.
    if (raise) raise();
}

void on_double_click(Button button)
{
    if (button == Button::Left) emit_type("dblclick");
}

void on_button_release(Button button)
{
    if (button == Button::Right) emit_type("back");
}

void reset_for_tests()
{
    InputState& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.reset();
    s.clock = nullptr;
    s.last_position.reset();
    s.last_activity_ms.reset();
}

} // namespace ovz::overlay
