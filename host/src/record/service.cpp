/*
 * Keeps the recordings list and runs one ffmpeg recorder per active item, all under m_mutex. Page
 * commands and the one-second tick change items in m_data, and each change goes through
 * changed_locked, which saves the store, logs, and emits rec-changed. A due scheduled item is put
 * in m_announced and asked for with rec-due; the page's begin routes the URL and calls
 * launch_locked. A recorder's end returns on its own thread through on_ended, which sets the final
 * state and renames or deletes the .part file.
 */
#include "record/service.h"

#include "base/host_log.h"
#include "base/runtime.h"
#include "record/folder.h"
#include "record/naming.h"

#include <chrono>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace ovz::record {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* part_extension = ".part";
constexpr const char* done_extension = ".ts";
// How long stop() lets ffmpeg finish its file before stop_and_wait kills it.
constexpr auto stop_grace = std::chrono::seconds(10);
constexpr int64_t disk_check_ms = 3000;

// Returns 0 when the file is missing or not a regular file, so a vanished .part counts as empty.
int64_t size_of_file(const fs::path& p)
{
    struct stat st { };
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<int64_t>(st.st_size);
}

// Builds a line such as "[rec] <id> <state> (<reason>) news.part 1048576 bytes 12 s". Seconds are
// truncated, so 12.9 gives 12, and scheduled items leave out size and time.
std::string describe(const Recording& r)
{
    std::string text = "[rec] " + r.id + " " + state_name(r.state);
    if (r.reason) text += " (" + *r.reason + ")";
    if (r.file) text += " " + *r.file;
    if (r.state != State::scheduled) text += " " + std::to_string(r.bytes) + " bytes " + std::to_string(static_cast<long long>(r.seconds)) + " s";
    return text;
}

} // namespace

// Items that settle_at_start changed and left partial take their byte count from the file on disk.
// The store is written back only when something changed.
Service::Service(ServiceOptions options) : m_options(std::move(options))
{
    m_data = load_store(m_options.store_file);
    std::vector<std::string> changed = settle_at_start(m_data.items, now(), [this] { return make_id(); });
    for (const std::string& id : changed) {
        Recording* r = find_locked(id);
        if (!r) continue;
        if (r->state == State::partial && r->file) r->bytes = size_of_file(fs::path(r->folder) / *r->file);
        hostlog::write(describe(*r) + " (found at start)");
    }
    if (!changed.empty()) save_locked();
}

Service::~Service()
{
    shutdown();
}

int64_t Service::now() const
{
    if (m_options.now_ms) return m_options.now_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Without an injected generator, the id is 64 random bits as 16 zero-padded hex digits, so a draw
// of 255 gives "00000000000000ff". Each thread seeds its own generator once.
std::string Service::make_id()
{
    if (m_options.new_id) return m_options.new_id();
    static thread_local std::mt19937_64 rng(std::random_device {}());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(rng()));
    return text;
}

uint64_t Service::free_of(const fs::path& folder) const
{
    return m_options.free_bytes ? m_options.free_bytes(folder) : free_bytes(folder);
}

fs::path Service::folder_locked() const
{
    // An empty stored folder means the default, so a changed default still applies.
    return m_data.folder.empty() ? m_options.default_folder : fs::path(m_data.folder);
}

// The pointer is into m_data.items and is not valid across a push_back or erase there.
Recording* Service::find_locked(const std::string& id)
{
    for (Recording& r : m_data.items)
        if (r.id == id) return &r;
    return nullptr;
}

void Service::save_locked()
{
    // A failed save is only logged; the change stays in memory for the next save.
    if (auto saved = save_store(m_options.store_file, m_data); !saved) hostlog::write("[rec] the recordings list could not be saved: " + saved.error());
}

void Service::changed_locked(const Recording& r)
{
    save_locked();
    hostlog::write(describe(r));
    if (m_options.emit) m_options.emit("rec-changed", page_json(r));
}

std::optional<Recording> Service::item(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    if (Recording* r = find_locked(id)) return *r;
    return std::nullopt;
}

// Errors are checked in order: "folder", then "no_space" below the floor, then Recorder::start's
// error. r is changed only after the recorder started, so on failure the caller gets it untouched.
Result<void> Service::launch_locked(Recording& r, const std::string& input)
{
    const fs::path folder = folder_locked();
    if (auto ready = prepare_folder(folder); !ready) {
        hostlog::write("[rec] the recordings folder cannot be written: " + folder.string() + ": " + ready.error());
        return fail("folder");
    }
    if (!may_start(free_of(folder), m_options.floor)) return fail("no_space");
    const std::string stem = name_stem(r.channel, r.title, stamp_of(local_time(now())));
    // A name counts as taken if a .ts or .part with it exists in the folder, or if an item of this
    // folder owns it even when its file is gone.
    auto taken = [&](const std::string& base) {
        std::error_code ec;
        if (fs::exists(folder / (base + done_extension), ec) || fs::exists(folder / (base + part_extension), ec)) return true;
        for (const Recording& other : m_data.items) {
            if (other.folder != folder.string() || !other.file) continue;
            if (*other.file == base + done_extension || *other.file == base + part_extension) return true;
        }
        return false;
    };
    const std::string base = unique_base(stem, part_extension, taken);
    const fs::path part = folder / (base + part_extension);
    Recorder::Events events;
    // The events capture the id, not r, because items move inside the vector. Callers hold m_mutex
    // until the item is in the list, so an early event waits for start_now's push_back.
    const std::string id = r.id;
    events.progress = [this, id](double seconds, int64_t bytes) {
        std::lock_guard lock(m_mutex);
        // Progress is kept only while the item still records, so a late report cannot touch a
        // finished item.
        if (Recording* item = find_locked(id); item && item->state == State::recording) {
            item->seconds = seconds;
            item->bytes = bytes;
        }
    };
    events.ended = [this, id](const Recorder::Ended& ended) { on_ended(id, ended); };
    events.log = [id](std::string_view line) { hostlog::write("[rec] " + id + " ffmpeg: " + std::string(line)); };
    OVZ_TRY(recorder, Recorder::start(RecorderSpec { m_options.program, input, part, m_options.proxy ? m_options.proxy() : std::string() }, std::move(events)));
    r.state = State::recording;
    r.folder = folder.string();
    r.file = base + part_extension;
    r.bytes = 0;
    r.seconds = 0;
    r.reason.reset();
    m_active[r.id] = Active { std::move(recorder), false };
    return {};
}

// This runs on the recorder's thread once ffmpeg is reaped. It takes m_mutex, so stop and shutdown
// must wait for recorders without holding the lock.
void Service::on_ended(const std::string& id, const Recorder::Ended& ended)
{
    std::lock_guard lock(m_mutex);
    // At the host's end the items stay `recording`: the next start settles them.
    if (m_ending) return;
    auto active = m_active.find(id);
    // The flag is read before the entry is erased, so a stop asked by the disk watch is judged as
    // a full disk even when ffmpeg printed no such error.
    const bool disk_full = active != m_active.end() && active->second.disk_full;
    if (active != m_active.end()) m_active.erase(active);
    Recording* r = find_locked(id);
    if (!r || r->state != State::recording) return;
    const fs::path folder(r->folder);
    const fs::path part = r->file ? folder / *r->file : fs::path();
    // The size is read from the file, since the last progress report can lag behind it.
    r->bytes = r->file ? size_of_file(part) : 0;
    Verdict v = judge_ending(Ending { ended.stop_asked, disk_full || ended.no_space, r->bytes, ended.last_error });
    if (v.remove_file && r->file) {
        std::error_code ec;
        fs::remove(part, ec);
        r->file.reset();
    }
    // The .ts name skips existing files: news.part becomes news.ts, or news (2).ts if news.ts
    // exists, then news (3).ts.
    if (v.finish_file && r->file && r->file->ends_with(part_extension)) {
        const std::string base = r->file->substr(0, r->file->size() - std::string_view(part_extension).size());
        std::string name = base + done_extension;
        std::error_code ec;
        for (int n = 2; fs::exists(folder / name, ec); ++n) name = base + " (" + std::to_string(n) + ")" + done_extension;
        fs::rename(part, folder / name, ec);
        // If the rename fails, the item keeps the .part name so the file stays reachable; the
        // verdict's state is still applied.
        if (ec) hostlog::write("[rec] " + id + " could not be renamed: " + ec.message());
        else r->file = name;
    }
    r->state = v.state;
    r->reason = v.reason;
    changed_locked(*r);
}

Result<json> Service::start_now(const std::string& url, const std::string& channel, const std::string& title, std::optional<int64_t> end, const std::string& source)
{
    if (end && *end <= now()) return fail("end is already past");
    // Judged and routed before anything else: a refused address is never connected to.
    auto input = m_options.route(url);
    if (!input) return fail("refused");
    // Routing is done first, then the lock is held through launch, push_back and save.
    std::lock_guard lock(m_mutex);
    Recording r;
    r.id = make_id();
    r.channel = channel;
    r.title = title;
    r.start = now();
    r.end = end;
    r.source = source;
    if (auto launched = launch_locked(r, *input); !launched) {
        hostlog::write("[rec] not started: " + launched.error());
        return fail(launched.error());
    }
    m_data.items.push_back(r);
    changed_locked(r);
    return page_json(r);
}

Result<json> Service::stop(const std::string& id)
{
    std::shared_ptr<Recorder> recorder;
    {
        std::lock_guard lock(m_mutex);
        Recording* r = find_locked(id);
        if (!r) return fail("unknown recording");
        auto active = m_active.find(id);
        if (r->state != State::recording || active == m_active.end()) return fail("not recording");
        // The recorder is copied out so the wait below runs without m_mutex, which on_ended needs.
        recorder = active->second.recorder;
    }
    recorder->stop_and_wait(stop_grace);
    std::lock_guard lock(m_mutex);
    // The item is looked up again because it may have been removed while the lock was free.
    Recording* r = find_locked(id);
    if (!r) return fail("unknown recording");
    return page_json(*r);
}

Result<json> Service::schedule(const ScheduleRequest& request)
{
    std::lock_guard lock(m_mutex);
    OVZ_TRY(index, apply_schedule(m_data.items, request, now(), make_id()));
    Recording& r = m_data.items[index];
    // A moved item is announced again when its new start comes.
    m_announced.erase(r.id);
    changed_locked(r);
    return page_json(r);
}

// This answers a rec-due. Without a URL the item fails with the page's reason, or "page" if it
// gave none.
Result<json> Service::begin(const std::string& id, const std::optional<std::string>& url, const std::optional<std::string>& reason)
{
    {
        std::lock_guard lock(m_mutex);
        Recording* r = find_locked(id);
        if (!r) return fail("unknown recording");
        if (r->state != State::scheduled || !m_announced.contains(id)) return fail("not due");
        if (!url) {
            m_announced.erase(id);
            r->state = State::failed;
            r->reason = reason && !reason->empty() ? *reason : std::string("page");
            changed_locked(*r);
            return page_json(*r);
        }
    }
    // Routing runs unlocked, so the checks are repeated afterwards: meanwhile tick may have failed
    // the item or cancel may have removed it.
    auto input = m_options.route(*url);
    std::lock_guard lock(m_mutex);
    Recording* r = find_locked(id);
    if (!r) return fail("unknown recording");
    if (r->state != State::scheduled || !m_announced.contains(id)) return fail("not due");
    // Leaving m_announced makes a second answer for this item fail with "not due".
    m_announced.erase(id);
    if (!input) {
        r->state = State::failed;
        r->reason = "refused";
    } else if (auto launched = launch_locked(*r, *input); !launched) {
        r->state = State::failed;
        r->reason = launched.error();
    }
    changed_locked(*r);
    return page_json(*r);
}

Result<void> Service::cancel(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    Recording* r = find_locked(id);
    if (!r) return fail("unknown recording");
    if (r->state != State::scheduled) return fail(r->state == State::recording ? "already recording" : "not scheduled");
    m_announced.erase(id);
    hostlog::write("[rec] " + id + " cancelled");
    std::erase_if(m_data.items, [&id](const Recording& item) { return item.id == id; });
    save_locked();
    return {};
}

Result<void> Service::remove(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    Recording* r = find_locked(id);
    if (!r) return fail("unknown recording");
    if (r->state == State::recording) return fail("still recording");
    if (r->file) {
        std::error_code ec;
        fs::remove(fs::path(r->folder) / *r->file, ec);
        // A file that cannot be deleted keeps the item in the list. A file already gone is no
        // error for fs::remove, so that item is removed.
        if (ec) return fail("the file could not be deleted: " + ec.message());
    }
    m_announced.erase(id);
    hostlog::write("[rec] " + id + " deleted");
    std::erase_if(m_data.items, [&id](const Recording& item) { return item.id == id; });
    save_locked();
    return {};
}

json Service::list()
{
    std::lock_guard lock(m_mutex);
    json items = json::array();
    for (const Recording& r : m_data.items) items.push_back(page_json(r));
    const fs::path folder = folder_locked();
    return json { { "items", std::move(items) }, { "folder", folder.string() }, { "freeBytes", free_of(folder) }, { "floorBytes", m_options.floor } };
}

Result<json> Service::set_folder(const std::string& path)
{
    {
        std::lock_guard lock(m_mutex);
        fs::path folder = m_options.default_folder;
        // An empty path stores an empty folder, so the store follows the default. Other paths go
        // through typed_folder against the home folder.
        if (!path.empty()) {
            auto typed = typed_folder(path, home_folder());
            if (!typed) return fail("folder_relative");
            folder = *typed;
        }
        // If preparing the folder fails, the previous choice stays.
        if (auto ready = prepare_folder(folder); !ready) return fail("folder: " + ready.error());
        m_data.folder = path.empty() ? std::string() : folder.string();
        save_locked();
        hostlog::write("[rec] folder " + folder.string());
    }
    // list() takes m_mutex itself, so it runs after the scope above released it.
    return list();
}

std::optional<Service::Playable> Service::playable(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    Recording* r = find_locked(id);
    // Only a plain file name is accepted; a name holding '/' could leave the folder.
    if (!r || !r->file || r->file->find('/') != std::string::npos) return std::nullopt;
    const fs::path file = fs::path(r->folder) / *r->file;
    if (!file.is_absolute()) return std::nullopt;
    struct stat st { };
    // lstat does not follow links, so a symlink in place of the file is refused.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Playable { file, r->state == State::recording };
}

// decide_tick splits items into four groups. Due items are announced with rec-due, unanswered ones
// fail with reason "page", missed ones become missed, and finish ones have their recorders stopped
// once the lock is released.
void Service::tick()
{
    std::vector<std::shared_ptr<Recorder>> to_stop;
    {
        std::lock_guard lock(m_mutex);
        const int64_t t = now();
        TickActions actions = decide_tick(m_data.items, t, m_announced);
        for (const std::string& id : actions.due) {
            Recording* r = find_locked(id);
            m_announced[id] = t;
            hostlog::write("[rec] " + id + " due");
            if (m_options.emit) m_options.emit("rec-due", json { { "id", id }, { "source", r->source } });
        }
        for (const std::string& id : actions.unanswered) {
            Recording* r = find_locked(id);
            m_announced.erase(id);
            r->state = State::failed;
            r->reason = "page";
            changed_locked(*r);
        }
        for (const std::string& id : actions.missed) {
            Recording* r = find_locked(id);
            m_announced.erase(id);
            r->state = State::missed;
            changed_locked(*r);
        }
        for (const std::string& id : actions.finish)
            if (auto active = m_active.find(id); active != m_active.end()) to_stop.push_back(active->second.recorder);
        // m_last_disk_check starts at 0, so the first tick with a recorder checks at once, then
        // every 3000 ms, per recorder folder.
        if (!m_active.empty() && t - m_last_disk_check >= disk_check_ms) {
            m_last_disk_check = t;
            const uint64_t reserve = reserve_for(m_options.floor);
            for (auto& [id, active] : m_active) {
                Recording* r = find_locked(id);
                if (!r || active.disk_full) continue;
                if (must_stop(free_of(r->folder), reserve)) {
                    hostlog::write("[rec] " + id + " the disk is nearly full; stopping");
                    // The flag keeps the recorder from being stopped again and tells on_ended that
                    // the disk was full.
                    active.disk_full = true;
                    to_stop.push_back(active.recorder);
                }
            }
        }
    }
    // Asked outside the lock; each recorder's end is reported through on_ended.
    for (auto& recorder : to_stop) recorder->stop();
}

void Service::run_scheduler()
{
    // The thread captures this, so the service must outlive it; the loop ends within a second of
    // m_ending being set.
    rt::spawn_long([this] {
        while (!m_ending) {
            tick();
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
}

void Service::shutdown()
{
    std::vector<std::shared_ptr<Recorder>> recorders;
    {
        std::lock_guard lock(m_mutex);
        // exchange makes shutdown run only once. Because m_ending is set under the lock, every
        // later on_ended returns at once.
        if (m_ending.exchange(true)) return;
        for (auto& [id, active] : m_active) recorders.push_back(active.recorder);
    }
    // All recorders are asked to stop first so they finish their files together, then each gets up
    // to 3 s before it is killed.
    for (auto& recorder : recorders) recorder->stop();
    for (auto& recorder : recorders) recorder->stop_and_wait(std::chrono::seconds(3));
}

} // namespace ovz::record
