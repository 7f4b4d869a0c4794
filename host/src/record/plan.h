#pragma once
// Recordings as the host keeps them, and the pure decisions about them: what a scheduler tick does,
// what a start of the host finds, how a schedule request lands, whether the disk allows a start and
// how a finished recorder leaves its recording. Times are epoch milliseconds throughout, so a
// programme across a change of the clocks keeps its real length.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovz::record {

enum class State { scheduled,
    recording,
    done,
    partial,
    missed,
    failed };

std::string state_name(State state);
std::optional<State> state_from(const std::string& name);

struct Recording {
    std::string id;
    std::string channel;
    std::string title;
    int64_t start = 0;
    std::optional<int64_t> end;
    State state = State::scheduled;
    std::optional<std::string> file; // name only, inside `folder`
    int64_t bytes = 0;
    double seconds = 0;
    std::optional<std::string> reason;
    std::string source;
    std::optional<std::string> key;
    std::string folder; // where `file` is; kept by the host, not shown to the page
};

// What the page sees (hostApi.ts `Recording`).
nlohmann::json page_json(const Recording& r);
// What the store keeps: the page's fields and the folder. Never a stream address.
nlohmann::json store_json(const Recording& r);
// An error for a record that is not one.
Result<Recording> from_store_json(const nlohmann::json& value);

// The page has this long to answer a `rec-due`.
inline constexpr int64_t answer_ms = 30000;

// What one scheduler tick does at `now`. `announced` maps the ids whose `rec-due` went out to when.
struct TickActions {
    std::vector<std::string> due; // send rec-due
    std::vector<std::string> unanswered; // failed, reason "page"
    std::vector<std::string> missed; // its end passed before it began
    std::vector<std::string> finish; // a recording whose end has come: stop it (done)
};
TickActions decide_tick(const std::vector<Recording>& items, int64_t now, const std::map<std::string, int64_t>& announced);

// The store as a new run of the host finds it: scheduled items whose end passed are missed; items
// left recording by a run that ended are partial (`not_running`), and where their end is still
// ahead a new scheduled item (id from `new_id`, same key and source) covers the rest from `now`.
// Answers the ids of the items changed or added.
std::vector<std::string> settle_at_start(std::vector<Recording>& items, int64_t now, const std::function<std::string()>& new_id);

struct ScheduleRequest {
    std::string channel;
    std::string title;
    int64_t start = 0;
    int64_t end = 0;
    std::string source;
    std::optional<std::string> key;
};
// Adds a scheduled item, or moves the scheduled item with the same key. Answers the item's index.
// An error when `end` is not after `start` or already past.
Result<size_t> apply_schedule(std::vector<Recording>& items, const ScheduleRequest& request, int64_t now, const std::string& new_id);

// The disk: a recording starts only with at least `floor` bytes free, and one running stops when
// fewer than `reserve` are left.
bool may_start(uint64_t free_bytes, uint64_t floor);
bool must_stop(uint64_t free_bytes, uint64_t reserve);
// The reserve for a floor: 128 MiB, never more than the floor itself.
uint64_t reserve_for(uint64_t floor);

// How a recorder that ended leaves its recording.
struct Ending {
    bool stop_asked = false; // stopped by the user or at its end
    bool disk_full = false; // stopped for want of space, or the recorder said so
    int64_t bytes = 0; // written to the file
    std::string last_error; // the recorder's last error line
};
struct Verdict {
    State state = State::failed;
    std::optional<std::string> reason;
    bool finish_file = false; // rename .part to .ts
    bool remove_file = false; // nothing in it
};
Verdict judge_ending(const Ending& ending);

// The part of a recorder's error line fit for the user and the store: what follows its last ": ",
// so that the address (and whatever credentials it carries) ffmpeg names first is left out.
std::string reason_of_error(std::string_view line);

} // namespace ovz::record
