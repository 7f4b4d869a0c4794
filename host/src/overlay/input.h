#pragma once
// Mouse input of the video host window, turned into the same "mpv-event" payloads that mpv's own
// key bindings produce. The framework's video host window calls these on the UI thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>

namespace ovz::overlay {

enum class Button { Left,
    Middle,
    Right,
    Other };

struct InputSinks {
    std::function<void(const nlohmann::json&)> emit; // emits "mpv-event" with this payload
    std::function<void()> raise_main; // brings the main window to the foreground
};

// Stores the sinks once; input before that produces nothing.
void set_sinks(InputSinks sinks);

// Clock in milliseconds on a monotonic scale; injectable for tests (nullptr restores the real one).
void set_clock(std::function<int64_t()> clock);

void on_motion(int x, int y);
void on_button_press(Button button);
void on_double_click(Button button);
void on_button_release(Button button);

// Test hook: forgets the sinks and the throttle state.
void reset_for_tests();

} // namespace ovz::overlay
