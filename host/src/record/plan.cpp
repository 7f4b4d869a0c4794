/*
 * Converts recordings to and from JSON and makes the scheduler's decisions as pure functions over
 * a vector of Recording and a time passed in, so nothing here reads the clock, the disk or the
 * process. decide_tick only reports ids; settle_at_start and apply_schedule change the vector they
 * are given; judge_ending and reason_of_error turn a recorder's end into a state and reason.
 */
#include "record/plan.h"

namespace ovz::record {

using nlohmann::json;

std::string state_name(State state)
{
    switch (state) {
    case State::scheduled: return "scheduled";
    case State::recording: return "recording";
    case State::done: return "done";
    case State::partial: return "partial";
    case State::missed: return "missed";
    case State::failed: return "failed";
    }
    // Reached only for a value outside the enumerators, which then reads as "failed".
    return "failed";
}

std::optional<State> state_from(const std::string& name)
{
    // state_name is the only table, so state_from(state_name(s)) == s for every state and any
    // other text gives nullopt.
    for (State s : { State::scheduled, State::recording, State::done, State::partial, State::missed, State::failed })
        if (state_name(s) == name) return s;
    return std::nullopt;
}

namespace {

json or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

} // namespace

json page_json(const Recording& r)
{
    return json {
        { "id", r.id },
        { "channel", r.channel },
        { "title", r.title },
        { "start", r.start },
        { "end", r.end ? json(*r.end) : json(nullptr) },
        { "state", state_name(r.state) },
        { "file", or_null(r.file) },
        { "bytes", r.bytes },
        { "seconds", r.seconds },
        { "reason", or_null(r.reason) },
        { "source", r.source },
        { "key", or_null(r.key) },
    };
}

json store_json(const Recording& r)
{
    json j = page_json(r);
    j["folder"] = r.folder;
    return j;
}

Result<Recording> from_store_json(const json& v)
{
    if (!v.is_object()) return fail("not an object");
    Recording r;
    auto text = [&v](const char* name, std::string& out) {
        auto it = v.find(name);
        if (it == v.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    auto opt_text = [&v](const char* name, std::optional<std::string>& out) {
        auto it = v.find(name);
        if (it == v.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    std::string state;
    if (!text("id", r.id) || r.id.empty() || !text("channel", r.channel) || !text("title", r.title) || !text("state", state) || !text("source", r.source))
        return fail("a field is missing");
    auto s = state_from(state);
    if (!s) return fail("unknown state " + state);
    r.state = *s;
    if (!opt_text("file", r.file) || !opt_text("reason", r.reason) || !opt_text("key", r.key)) return fail("a field has the wrong type");
    // A file is a name inside the folder, never a path.
    if (r.file && (r.file->empty() || r.file->find('/') != std::string::npos || *r.file == "." || *r.file == "..")) return fail("a file that is not a name");
    auto start = v.find("start");
    if (start == v.end() || !start->is_number_integer()) return fail("no start");
    r.start = start->get<int64_t>();
    auto end = v.find("end");
    if (end != v.end() && end->is_number_integer()) r.end = end->get<int64_t>();
    else if (end != v.end() && !end->is_null()) return fail("end has the wrong type");
    // bytes, seconds and folder are lenient: missing or of another type, they keep 0, 0 and ""
    // instead of failing the record.
    if (auto b = v.find("bytes"); b != v.end() && b->is_number_integer()) r.bytes = b->get<int64_t>();
    if (auto sec = v.find("seconds"); sec != v.end() && sec->is_number()) r.seconds = sec->get<double>();
    if (auto f = v.find("folder"); f != v.end() && f->is_string()) r.folder = f->get<std::string>();
    return r;
}

TickActions decide_tick(const std::vector<Recording>& items, int64_t now, const std::map<std::string, int64_t>& announced)
{
    TickActions out;
    for (const Recording& r : items) {
        if (r.state == State::recording) {
            // A recording without an end is never finished by a tick.
            if (r.end && *r.end <= now) out.finish.push_back(r.id);
            continue;
        }
        if (r.state != State::scheduled || !r.end) continue;
        auto sent = announced.find(r.id);
        // Order matters: a passed end makes an item missed even after its rec-due went out; an
        // announced item then only waits for its answer and is never due again. With rec-due sent
        // at 1000, now = 31000 gives 30000 >= answer_ms, so it is unanswered.
        if (*r.end <= now) {
            out.missed.push_back(r.id);
        } else if (sent != announced.end()) {
            if (now - sent->second >= answer_ms) out.unanswered.push_back(r.id);
        } else if (r.start <= now) {
            out.due.push_back(r.id);
        }
    }
    return out;
}

std::vector<std::string> settle_at_start(std::vector<Recording>& items, int64_t now, const std::function<std::string()>& new_id)
{
    std::vector<std::string> changed;
    std::vector<Recording> added;
    for (Recording& r : items) {
        // A scheduled item without an end is missed here as well.
        if (r.state == State::scheduled && (!r.end || *r.end <= now)) {
            r.state = State::missed;
            changed.push_back(r.id);
        } else if (r.state == State::recording) {
            r.state = State::partial;
            r.reason = "not_running";
            changed.push_back(r.id);
            if (r.end && *r.end > now) {
                Recording rest;
                rest.id = new_id();
                rest.channel = r.channel;
                rest.title = r.title;
                rest.start = now;
                rest.end = r.end;
                rest.state = State::scheduled;
                rest.source = r.source;
                rest.key = r.key;
                added.push_back(std::move(rest));
            }
        }
    }
    // New items are appended only after the loop, since push_back inside it could move the
    // elements the loop's reference points at; their ids follow those of the changed items.
    for (Recording& r : added) {
        changed.push_back(r.id);
        items.push_back(std::move(r));
    }
    return changed;
}

Result<size_t> apply_schedule(std::vector<Recording>& items, const ScheduleRequest& request, int64_t now, const std::string& new_id)
{
    if (request.end <= request.start) return fail("end is not after start");
    if (request.end <= now) return fail("end is already past");
    size_t index = items.size();
    if (request.key) {
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].state == State::scheduled && items[i].key == request.key) index = i;
    }
    if (index == items.size()) {
        items.push_back(Recording {});
        items.back().id = new_id;
    }
    Recording& r = items[index];
    r.channel = request.channel;
    r.title = request.title;
    r.start = request.start;
    r.end = request.end;
    r.state = State::scheduled;
    r.source = request.source;
    r.key = request.key;
    r.reason.reset();
    return index;
}

// Equal is enough: free_bytes equal to floor allows a start, and free_bytes equal to reserve lets
// a running one go on.
bool may_start(uint64_t free_bytes, uint64_t floor) { return free_bytes >= floor; }

bool must_stop(uint64_t free_bytes, uint64_t reserve) { return free_bytes < reserve; }

// 128 << 20 is 134217728 bytes; a floor of 64 MiB gives a reserve of 64 MiB, a floor of 1 GiB
// gives 128 MiB.
uint64_t reserve_for(uint64_t floor) { return std::min<uint64_t>(floor, uint64_t(128) << 20); }

Verdict judge_ending(const Ending& e)
{
    Verdict v;
    const bool written = e.bytes > 0;
    // disk_full is checked first, so it wins over an asked-for stop. The state is failed exactly
    // when nothing was written, which is also when remove_file is set.
    if (e.disk_full) {
        v.state = written ? State::partial : State::failed;
        v.reason = "disk_full";
    } else if (e.stop_asked && written) {
        v.state = State::done;
        v.finish_file = true;
    } else if (written) {
        v.state = State::partial;
        v.reason = "stream";
    } else {
        v.state = State::failed;
        std::string said = reason_of_error(e.last_error);
        // No error line, or one whose tail is an address, gives an empty reason and so "stream".
        v.reason = said.empty() ? std::string("stream") : said;
    }
    v.remove_file = !written;
    return v;
}

std::string reason_of_error(std::string_view line)
{
    auto at = line.rfind(": ");
    std::string_view tail = at == std::string_view::npos ? line : line.substr(at + 2);
    while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
    while (!tail.empty() && tail.back() == ' ') tail.remove_suffix(1);
    // A tail that is itself an address says nothing the user needs.
    if (tail.find("://") != std::string_view::npos) return {};
    return std::string(tail.substr(0, 200));
}

} // namespace ovz::record
