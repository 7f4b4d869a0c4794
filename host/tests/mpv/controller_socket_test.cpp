// The IPC controller task against a scripted fake mpv on a real Unix socket.

#include "framework/events.h"
#include "mpv/controller.h"
#include "base/host_log.h"
#include "support.h"

#include <gtest/gtest.h>

#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace ovz;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Plays mpv's side of the socket: listens, accepts one client, reads and writes whole lines.
class FakeMpv {
public:
    explicit FakeMpv(std::string path) : m_path(std::move(path))
    {
        ::unlink(m_path.c_str());
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_path.c_str());
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 1) != 0) ADD_FAILURE() << "cannot listen on " << m_path;
    }
    ~FakeMpv()
    {
        hang_up();
        if (m_listen >= 0) ::close(m_listen);
        ::unlink(m_path.c_str());
    }
    bool accept_client(std::chrono::milliseconds limit = 5s)
    {
        pollfd p { m_listen, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
        m_client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0;
    }
    std::string read_line(std::chrono::milliseconds limit = 3s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd p { m_client, POLLIN, 0 };
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "<timeout>";
            char chunk[4096];
            ssize_t n = ::read(m_client, chunk, sizeof chunk);
            if (n <= 0) return "<closed>";
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    void write_raw(const std::string& data) { ASSERT_EQ(::send(m_client, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size())); }
    void hang_up()
    {
        if (m_client >= 0) ::close(m_client);
        m_client = -1;
    }

private:
    std::string m_path;
    int m_listen = -1;
    int m_client = -1;
    std::string m_buffer;
};

class ControllerSocket : public ::testing::Test {
protected:
    std::mutex events_mutex;
    std::vector<json> events;
    std::string path = test::temp_root() + "/fake-mpv-" + std::to_string(++counter) + ".sock";
    std::shared_ptr<mpv::MpvController> controller = mpv::create_controller_at(path);

    void SetUp() override
    {
        hostlog::open();
        fw::set_emit_sink([this](const std::string& name, const json& payload) {
            std::lock_guard lock(events_mutex);
            if (name == "mpv-event") events.push_back(payload);
        });
    }
    void TearDown() override
    {
        mpv::quit(*controller);
        fw::set_emit_sink(nullptr);
    }
    std::vector<json> seen()
    {
        std::lock_guard lock(events_mutex);
        return events;
    }
    mpv::ControllerOptions options()
    {
        mpv::ControllerOptions o;
        o.proxy_url = "http://127.0.0.1:4321";
        return o;
    }
    static inline int counter = 0;
};

const std::vector<std::string> keybinds = { R"({"command":["keybind","MBTN_RIGHT","script-message app-back"]})", R"({"command":["keybind","MBTN_LEFT_DBL","script-message app-dblclick"]})" };
// Asked for right after the key bindings: mpv's warnings name why a stream failed.
const std::string log_request = R"({"command":["request_log_messages","warn"]})";
const std::string volume_request = R"({"command":["observe_property",1,"volume"]})";

} // namespace

TEST_F(ControllerSocket, CarriesCommandsAndMatchesRepliesAmongEvents)
{
    FakeMpv fake(path);
    ASSERT_TRUE(mpv::attach_controller(*controller, options()));
    ASSERT_TRUE(fake.accept_client());
    EXPECT_EQ(fake.read_line(), keybinds[0]);
    EXPECT_EQ(fake.read_line(), keybinds[1]);
    EXPECT_EQ(fake.read_line(), log_request);
    EXPECT_EQ(fake.read_line(), volume_request);
    EXPECT_TRUE(test::host_log_has("[pipe] IPC connected (overlapped)"));

    ASSERT_TRUE(controller->send(mpv::cmd::Play { "http://tv.example:8080/live/u/p/1.ts", true }));
    EXPECT_EQ(fake.read_line(), R"({"command":["set_property","network-timeout",5]})");
    EXPECT_EQ(fake.read_line(), R"({"command":["set_property","http-proxy","http://127.0.0.1:4321"]})");
    EXPECT_EQ(fake.read_line(), R"({"command":["set_property","force-window",true]})");
    EXPECT_EQ(fake.read_line(), R"({"command":["set_property","vid","no"]})");
    EXPECT_EQ(fake.read_line(), R"({"command":["loadfile","http://tv.example:8080/live/u/p/1.ts","replace","vid=auto"]})");
    EXPECT_EQ(fake.read_line(), R"({"command":["show-text","Esc sau click-dreapta = înapoi",4000]})");

    auto params = std::async(std::launch::async, [&] { return controller->query_property("video-params", 3000ms); });
    auto duration = std::async(std::launch::async, [&] { return controller->query_property("duration", 3000ms); });
    std::map<std::string, uint64_t> ids;
    for (int i = 0; i < 2; ++i) {
        json q = json::parse(fake.read_line(), nullptr, false);
        ASSERT_TRUE(q.is_object());
        ids[q["command"][1].get<std::string>()] = q["request_id"].get<uint64_t>();
    }
    ASSERT_EQ(ids.size(), 2u);
    std::set<uint64_t> id_values { ids["video-params"], ids["duration"] };
    EXPECT_EQ(id_values, (std::set<uint64_t> { 1, 2 }));

    std::string long_arg(100000, 'x');
    fake.write_raw(R"({"request_id":)" + std::to_string(ids["duration"]) + R"(,"error":"success","data":)");
    fake.write_raw("3600.5}\r\n");
    fake.write_raw("garbage that is not json\n");
    fake.write_raw("{\"event\":\"client-message\",\"args\":[\"app-dblclick\",\"\xFF\"]}\n");
    fake.write_raw(R"({"event":"client-message","args":["app-back",")" + long_arg + "\"]}\n");
    fake.write_raw(R"({"event":"file-loaded"})"
                   "\n");
    fake.write_raw(R"({"request_id":)" + std::to_string(ids["video-params"]) + R"(,"error":"success","data":{"w":640,"h":360}})"
                                                                               "\n");

    EXPECT_EQ(duration.get(), json(3600.5));
    EXPECT_EQ(params.get(), json({ { "w", 640 }, { "h", 360 } }));
    ASSERT_TRUE(test::wait_until([&] { return seen().size() >= 2; }, 2s));
    EXPECT_EQ(seen(), (std::vector<json> { { { "type", "back" } }, { { "type", "loaded" } } }));

    ASSERT_TRUE(controller->send(mpv::cmd::Quit {}));
    EXPECT_EQ(fake.read_line(), R"({"command":["quit"]})");
    EXPECT_TRUE(test::wait_until([&] { return !controller->send(mpv::cmd::Stop {}); }, 2s));
    EXPECT_TRUE(test::host_log_has("[pipe] quit"));
}

TEST_F(ControllerSocket, APlayQueuedBeforeMpvListensStillPlays)
{
    ASSERT_TRUE(mpv::attach_controller(*controller, options()));
    ASSERT_TRUE(controller->send(mpv::cmd::Play { "https://cdn.example/a.m3u8", false }));
    std::this_thread::sleep_for(250ms);
    FakeMpv fake(path);
    ASSERT_TRUE(fake.accept_client());
    EXPECT_EQ(fake.read_line(), keybinds[0]);
    EXPECT_EQ(fake.read_line(), keybinds[1]);
    EXPECT_EQ(fake.read_line(), log_request);
    EXPECT_EQ(fake.read_line(), volume_request);
    EXPECT_EQ(fake.read_line(), R"({"command":["set_property","network-timeout",10]})");
    EXPECT_EQ(fake.read_line(), R"({"command":["set_property","http-proxy","http://127.0.0.1:4321"]})");
    EXPECT_EQ(fake.read_line(), R"({"command":["set_property","force-window",true]})");
    EXPECT_EQ(fake.read_line(), R"({"command":["set_property","vid","no"]})");
    EXPECT_EQ(fake.read_line(), R"({"command":["loadfile","https://cdn.example/a.m3u8","replace","vid=auto"]})");
}

TEST_F(ControllerSocket, GivesUpWhenNobodyListens)
{
    auto o = options();
    o.connect_attempts = 5;
    o.connect_interval = 20ms;
    ASSERT_TRUE(mpv::attach_controller(*controller, o));
    EXPECT_TRUE(test::wait_until([] { return test::host_log_has("[pipe] connect timeout"); }, 3s));
    EXPECT_TRUE(test::wait_until([&] { return !controller->send(mpv::cmd::Stop {}); }, 1s));
    EXPECT_EQ(controller->query_property("time-pos", 2000ms), std::nullopt);
}

TEST_F(ControllerSocket, EndsWhenMpvGoesAway)
{
    FakeMpv fake(path);
    ASSERT_TRUE(mpv::attach_controller(*controller, options()));
    ASSERT_TRUE(fake.accept_client());
    // The connect messages: two key bindings, the log request, the volume observer.
    for (int i = 0; i < 4; ++i) fake.read_line();
    auto started = std::chrono::steady_clock::now();
    auto waiting = std::async(std::launch::async, [&] { return controller->query_property("time-pos", 5000ms); });
    EXPECT_EQ(fake.read_line(), R"({"command":["get_property","time-pos"],"request_id":1})");
    fake.write_raw(R"({"event":"playback-restart"})"
                   "\n{\"partial\":");
    fake.hang_up();
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(test::wait_until([] { return test::host_log_has("[pipe] read closed"); }, 2s));
    EXPECT_FALSE(controller->send(mpv::cmd::Stop {}));
    EXPECT_TRUE(test::host_log_has(R"([pipe] event: {"event":"playback-restart"})"));
}

// mpv's picture reports reach the window only when no newer Play or Stop waits in the queue: a first
// frame reported while the next channel's load still waits is the previous channel's picture.
TEST(PictureGate, HoldsBackAPictureOfTheStreamBeingLeft)
{
    auto queue = std::make_shared<mpv::CommandQueue>();
    std::vector<bool> passed;
    mpv::PictureGate gate(queue, [&passed](bool shown) { passed.push_back(shown); });
    auto take = [&] {
        auto c = queue->try_pop();
        ASSERT_TRUE(c.has_value());
        gate.taken(*c);
    };

    ASSERT_TRUE(queue->push(mpv::cmd::Play { "http://tv.example/a.ts", true }));
    gate(true); // channel a's frame, before its load was even taken: held back
    take();
    gate(false);
    gate(true); // a's first frame after its load: shown
    EXPECT_EQ(passed, (std::vector<bool> { false, true }));

    // Property queries and pauses are no loads: they never hold a picture back.
    ASSERT_TRUE(queue->push(mpv::cmd::GetProperty { "duration", nullptr }));
    ASSERT_TRUE(queue->push(mpv::cmd::TogglePause {}));
    gate(true);
    EXPECT_EQ(passed.back(), true);
    EXPECT_EQ(passed.size(), 3u);
    take();
    take();

    // b is asked for; a's restart arrives before the controller takes b's load; hiding always passes.
    ASSERT_TRUE(queue->push(mpv::cmd::Play { "http://tv.example/b.ts", true }));
    gate(true);
    gate(false);
    EXPECT_EQ(passed, (std::vector<bool> { false, true, true, false }));
    take();
    gate(true);
    EXPECT_EQ(passed.back(), true);

    // A stop waiting in the queue holds pictures back as well, until it is taken.
    ASSERT_TRUE(queue->push(mpv::cmd::Stop {}));
    gate(true);
    EXPECT_EQ(passed.size(), 5u);
    take();
    gate(true);
    EXPECT_EQ(passed.size(), 6u);
}

TEST_F(ControllerSocket, AQueuedLoadHidesThePictureBeforeTheControllerTakesIt)
{
    std::vector<bool> told;
    controller->on_picture([&told](bool shown) { told.push_back(shown); });
    ASSERT_TRUE(mpv::attach_controller(*controller, options()));
    // Nobody listens on the socket yet: the controller cannot have taken anything.
    ASSERT_TRUE(controller->send(mpv::cmd::Play { "http://tv.example/a.ts", true }));
    EXPECT_EQ(told, (std::vector<bool> { false }));
    ASSERT_TRUE(controller->send(mpv::cmd::TogglePause {}));
    ASSERT_TRUE(controller->send(mpv::cmd::Stop {}));
    EXPECT_EQ(told, (std::vector<bool> { false, false }));
}
