// Recordings end to end with the real ffmpeg on inputs made here: a file that ends by itself, and a
// pipe fed until the recording is stopped (by the user, at its end, or for want of disk space).
// The guard's answer is a stand-in: a URL it refuses must never reach ffmpeg.

#include "mpv/controller.h"
#include "record/service.h"

#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ovz;
using namespace ovz::record;
using ovz::record::test_support::read;
using ovz::record::test_support::TempDir;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* const ffmpeg = "/usr/bin/ffmpeg";

// Feeds a named pipe with the sample over and over until told to end.
class Feed {
public:
    Feed(fs::path fifo, std::string data) : m_fifo(std::move(fifo)),
                                            m_data(std::move(data))
    {
        ::mkfifo(m_fifo.c_str(), 0600);
        m_thread = std::thread([this] { run(); });
    }
    ~Feed()
    {
        m_end = true;
        m_thread.join();
    }

private:
    void run()
    {
        int fd = -1;
        while (!m_end && (fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (fd < 0) return;
        ::fcntl(fd, F_SETFL, 0);
        while (!m_end) {
            for (size_t at = 0; at < m_data.size() && !m_end; at += 4096) {
                if (::write(fd, m_data.data() + at, std::min<size_t>(4096, m_data.size() - at)) < 0) {
                    m_end = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        ::close(fd);
    }
    fs::path m_fifo;
    std::string m_data;
    std::atomic<bool> m_end { false };
    std::thread m_thread;
};

class RecordService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (::access(ffmpeg, X_OK) != 0) return;
        ::signal(SIGPIPE, SIG_IGN);
        s_dir = new TempDir;
        // Three seconds of a test picture, MPEG-2 in MPEG-TS: made in a moment by any ffmpeg.
        std::string cmd = std::string(ffmpeg) + " -nostdin -loglevel error -f lavfi -i testsrc=duration=3:size=160x120:rate=10 -c:v mpeg2video -f mpegts -y '" + (s_dir->path / "sample.ts").string() + "'";
        if (std::system(cmd.c_str()) == 0) s_sample = read(s_dir->path / "sample.ts");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        if (s_sample.empty()) GTEST_SKIP() << "no ffmpeg to record with";
    }

    std::unique_ptr<Service> make(uint64_t floor = 0)
    {
        ServiceOptions o;
        o.store_file = dir.path / "recordings.json";
        o.program = ffmpeg;
        o.floor = floor;
        o.default_folder = dir.path / "Videos" / "Orvenza";
        o.route = [this](const std::string& url) -> Result<std::string> {
            if (!url.starts_with("ok:")) return fail("refused");
            return url.substr(3);
        };
        o.now_ms = [this] { return clock.load(); };
        o.emit = [this](const std::string& name, const json& payload) {
            std::lock_guard lock(mutex);
            events.emplace_back(name, payload);
        };
        o.free_bytes = [this](const fs::path&) { return free.load(); };
        return std::make_unique<Service>(std::move(o));
    }

    // Waits (generously: this is not a speed test) until the item leaves `recording`.
    Recording settled(Service& service, const std::string& id)
    {
        for (int i = 0; i < 600; ++i) {
            auto r = service.item(id);
            if (r && r->state != State::recording) return *r;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "still recording";
        return *service.item(id);
    }

    // Waits until something has been written to the item's file.
    void written(Service& service, const std::string& id)
    {
        for (int i = 0; i < 600; ++i) {
            auto r = service.item(id);
            if (r && r->file && fs::exists(fs::path(r->folder) / *r->file) && fs::file_size(fs::path(r->folder) / *r->file) > 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "nothing written";
    }

    std::vector<std::string> names_of(const std::string& kind)
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto& [name, payload] : events)
            if (name == kind) out.push_back(payload.contains("state") ? payload["state"].get<std::string>() : payload["id"].get<std::string>());
        return out;
    }

    static inline TempDir* s_dir = nullptr;
    static inline std::string s_sample;
    TempDir dir;
    std::atomic<int64_t> clock { 1792884600000LL };
    std::atomic<uint64_t> free { uint64_t(1) << 40 };
    std::mutex mutex;
    std::vector<std::pair<std::string, json>> events;
};

} // namespace

TEST_F(RecordService, AStreamThatEndsByItselfLeavesAPartialRecording)
{
    auto service = make();
    auto started = service->start_now("ok:" + (s_dir->path / "sample.ts").string(), "Channel: One", "News/Late", std::nullopt, "live:1");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)["state"], "recording");
    EXPECT_TRUE((*started)["file"].get<std::string>().starts_with("Channel One - News Late - "));
    Recording r = settled(*service, (*started)["id"]);
    EXPECT_EQ(r.state, State::partial);
    EXPECT_EQ(r.reason, "stream");
    ASSERT_TRUE(r.file);
    EXPECT_TRUE(r.file->ends_with(".part"));
    EXPECT_GT(r.bytes, 0);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(fs::path(r.folder) / *r.file)), r.bytes);
    EXPECT_EQ(names_of("rec-changed"), (std::vector<std::string> { "recording", "partial" }));
    // No address in the store, ever.
    EXPECT_EQ(read(dir.path / "recordings.json").find("sample.ts"), std::string::npos);
}

TEST_F(RecordService, RefusedAddressesAndAFullDiskStartNothing)
{
    auto service = make(uint64_t(1) << 30);
    auto refused = service->start_now("http://10.0.0.1/live.ts", "C", "T", std::nullopt, "s");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "refused");
    free = (uint64_t(1) << 30) - 1;
    auto no_space = service->start_now("ok:" + (s_dir->path / "sample.ts").string(), "C", "T", std::nullopt, "s");
    ASSERT_FALSE(no_space);
    EXPECT_EQ(no_space.error(), "no_space");
    EXPECT_TRUE(service->list()["items"].empty());
    EXPECT_EQ(service->list()["floorBytes"], uint64_t(1) << 30);
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(dir.path / "Videos" / "Orvenza", ec) || !fs::exists(dir.path / "Videos" / "Orvenza"));
}

TEST_F(RecordService, StoppedRecordingIsFinishedAndPlayable)
{
    auto service = make();
    Feed feed(dir.path / "live.fifo", s_sample);
    auto started = service->start_now("ok:" + (dir.path / "live.fifo").string(), "Channel", "Title", std::nullopt, "live:1");
    ASSERT_TRUE(started) << started.error();
    const std::string id = (*started)["id"];
    written(*service, id);
    auto growing = service->playable(id);
    ASSERT_TRUE(growing);
    EXPECT_TRUE(growing->growing);
    EXPECT_TRUE(growing->file.is_absolute());

    auto stopped = service->stop(id);
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ((*stopped)["state"], "done");
    const std::string file = (*stopped)["file"];
    EXPECT_TRUE(file.ends_with(".ts"));
    EXPECT_TRUE(fs::exists(dir.path / "Videos" / "Orvenza" / file));
    EXPECT_FALSE(fs::exists(dir.path / "Videos" / "Orvenza" / (file.substr(0, file.size() - 3) + ".part")));
    auto finished = service->playable(id);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished->growing);
    EXPECT_EQ(finished->file, dir.path / "Videos" / "Orvenza" / file);
    EXPECT_FALSE(service->playable("no-such-id"));

    EXPECT_FALSE(service->remove("no-such-id"));
    ASSERT_TRUE(service->remove(id));
    EXPECT_FALSE(fs::exists(dir.path / "Videos" / "Orvenza" / file));
    EXPECT_TRUE(service->list()["items"].empty());
}

TEST_F(RecordService, ScheduledRecordingIsAskedForStartsAndStopsAtItsEnd)
{
    auto service = make();
    const int64_t t0 = clock;
    auto scheduled = service->schedule(ScheduleRequest { "Channel", "Film", t0 + 60000, t0 + 120000, "live:7", "guide:7:1" });
    ASSERT_TRUE(scheduled) << scheduled.error();
    const std::string id = (*scheduled)["id"];
    EXPECT_FALSE(service->begin(id, "ok:x", std::nullopt)); // not due yet
    service->tick();
    EXPECT_TRUE(names_of("rec-due").empty());

    clock = t0 + 60000;
    service->tick();
    service->tick(); // announced once only
    EXPECT_EQ(names_of("rec-due"), std::vector<std::string> { id });

    Feed feed(dir.path / "live.fifo", s_sample);
    auto begun = service->begin(id, "ok:" + (dir.path / "live.fifo").string(), std::nullopt);
    ASSERT_TRUE(begun) << begun.error();
    EXPECT_EQ((*begun)["state"], "recording");
    EXPECT_FALSE(service->cancel(id));
    EXPECT_FALSE(service->remove(id));
    written(*service, id);

    clock = t0 + 120000;
    service->tick();
    Recording r = settled(*service, id);
    EXPECT_EQ(r.state, State::done);
    EXPECT_TRUE(r.file && r.file->ends_with(".ts"));
}

TEST_F(RecordService, UnansweredOrRefusedDueItemsFail)
{
    auto service = make();
    const int64_t t0 = clock;
    auto a = service->schedule(ScheduleRequest { "C", "A", t0, t0 + 600000, "s", std::nullopt });
    auto b = service->schedule(ScheduleRequest { "C", "B", t0, t0 + 600000, "s", std::nullopt });
    auto c = service->schedule(ScheduleRequest { "C", "C", t0, t0 + 600000, "s", std::nullopt });
    ASSERT_TRUE(a && b && c);
    service->tick();
    auto no_url = service->begin((*b)["id"], std::nullopt, "offline");
    ASSERT_TRUE(no_url);
    EXPECT_EQ((*no_url)["state"], "failed");
    EXPECT_EQ((*no_url)["reason"], "offline");
    auto refused = service->begin((*c)["id"], "http://169.254.169.254/", std::nullopt);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["reason"], "refused");
    clock = t0 + 30000;
    service->tick();
    EXPECT_EQ(service->item((*a)["id"])->state, State::failed);
    EXPECT_EQ(service->item((*a)["id"])->reason, "page");
}

TEST_F(RecordService, AFullDiskStopsARecordingAsPartial)
{
    auto service = make(uint64_t(1) << 30);
    Feed feed(dir.path / "live.fifo", s_sample);
    auto started = service->start_now("ok:" + (dir.path / "live.fifo").string(), "C", "T", std::nullopt, "s");
    ASSERT_TRUE(started) << started.error();
    const std::string id = (*started)["id"];
    written(*service, id);
    free = uint64_t(100) << 20; // under the 128 MiB reserve
    clock += 5000;
    service->tick();
    Recording r = settled(*service, id);
    EXPECT_EQ(r.state, State::partial);
    EXPECT_EQ(r.reason, "disk_full");
    EXPECT_TRUE(r.file && r.file->ends_with(".part"));
}

TEST_F(RecordService, ARecordingCutByTheHostsEndIsPartialAndItsRestScheduled)
{
    std::string id;
    const int64_t t0 = clock;
    {
        auto service = make();
        Feed feed(dir.path / "live.fifo", s_sample);
        auto started = service->start_now("ok:" + (dir.path / "live.fifo").string(), "C", "T", t0 + 3600000, "live:3");
        ASSERT_TRUE(started) << started.error();
        id = (*started)["id"];
        written(*service, id);
        service->shutdown();
    }
    clock = t0 + 600000;
    auto again = make();
    auto cut = again->item(id);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->state, State::partial);
    EXPECT_EQ(cut->reason, "not_running");
    EXPECT_GT(cut->bytes, 0);
    json items = again->list()["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]["state"], "scheduled");
    EXPECT_EQ(items[1]["start"], t0 + 600000);
    EXPECT_EQ(items[1]["end"], t0 + 3600000);
    EXPECT_EQ(items[1]["source"], "live:3");
    again->tick();
    EXPECT_EQ(names_of("rec-due"), std::vector<std::string> { items[1]["id"].get<std::string>() });
}

TEST(RecordGuard, PlayingAddressesStayClosedToLocalFiles)
{
    // rec_play hands mpv a file of the store itself; the page's own play command still refuses
    // anything but network streams.
    for (const char* url : { "appending:///home/u/Videos/Orvenza/a.part", "file:///etc/passwd", "/etc/passwd", "appending://http://x/" })
        EXPECT_FALSE(mpv::stream_url_allowed(url)) << url;
}
