#pragma once
// The recordings of the host: the store, the running recorders, the scheduler and the disk watch.
// Every state change is saved and told to the pages (`rec-changed`); a due item asks the page for
// its stream (`rec-due`), which answers with begin().

#include "base/result.h"
#include "record/plan.h"
#include "record/recorder.h"
#include "record/store.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ovz::record {

struct ServiceOptions {
    std::filesystem::path store_file;
    std::string program; // ffmpeg
    uint64_t floor = uint64_t(1) << 30;
    std::filesystem::path default_folder;
    std::function<std::string()> proxy; // the playback proxy's URL, for ffmpeg's environment (empty: none)
    // What ffmpeg is to open for a stream URL: the guarded, routed address, or an error when the
    // guard refuses it.
    std::function<Result<std::string>(const std::string& url)> route;
    std::function<int64_t()> now_ms; // empty: the system clock
    std::function<void(const std::string&, const nlohmann::json&)> emit;
    std::function<uint64_t(const std::filesystem::path&)> free_bytes; // empty: statvfs
    std::function<std::string()> new_id; // empty: random
};

class Service {
public:
    // Loads the store and settles what the last run left (settle_at_start).
    explicit Service(ServiceOptions options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The commands. Errors are the texts the page sees.
    Result<nlohmann::json> start_now(const std::string& url, const std::string& channel, const std::string& title, std::optional<int64_t> end, const std::string& source);
    Result<nlohmann::json> stop(const std::string& id);
    Result<nlohmann::json> schedule(const ScheduleRequest& request);
    Result<nlohmann::json> begin(const std::string& id, const std::optional<std::string>& url, const std::optional<std::string>& reason);
    Result<void> cancel(const std::string& id);
    Result<void> remove(const std::string& id);
    nlohmann::json list();
    Result<nlohmann::json> set_folder(const std::string& path);

    // A recording's file for playing: its absolute path, and whether it is still being written.
    struct Playable {
        std::filesystem::path file;
        bool growing = false;
    };
    std::optional<Playable> playable(const std::string& id);

    // One scheduler step (the scheduler thread calls it every second).
    void tick();
    // Starts the scheduler thread, for a service that lives as long as the process.
    void run_scheduler();
    // The host is ending: recorders are asked to finish their files; their items stay `recording`
    // in the store, so the next start finds them cut off (partial, with the rest scheduled).
    void shutdown();

    // The items as the page sees them (tests).
    std::optional<Recording> item(const std::string& id);

private:
    struct Active {
        std::shared_ptr<Recorder> recorder;
        bool disk_full = false;
    };

    int64_t now() const;
    std::string make_id();
    std::filesystem::path folder_locked() const;
    Recording* find_locked(const std::string& id);
    void changed_locked(const Recording& r);
    void save_locked();
    // Starts the recorder for `r` on the routed input; an error is the reason.
    Result<void> launch_locked(Recording& r, const std::string& input);
    void on_ended(const std::string& id, const Recorder::Ended& ended);
    uint64_t free_of(const std::filesystem::path& folder) const;

    ServiceOptions m_options;
    std::mutex m_mutex; // guards the fields below
    StoreData m_data;
    std::map<std::string, Active> m_active;
    std::map<std::string, int64_t> m_announced;
    int64_t m_last_disk_check = 0;
    std::atomic<bool> m_ending { false };
};

} // namespace ovz::record
