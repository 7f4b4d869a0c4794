// The worker pool survives a job that throws: the failure is logged and later jobs still run.

#include "base/host_log.h"
#include "base/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace ovz;
namespace fs = std::filesystem;

namespace {

std::string read_log()
{
    std::ifstream in(hostlog::path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The failing job's worker writes its line while other workers go on, so wait for it (the limit
// is generous: it only matters when the line never comes).
bool log_gets(const std::string& line)
{
    for (int i = 0; i < 1000; ++i) {
        if (read_log().find(line) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class Runtime : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("ovz-runtime-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        ::setenv("TMPDIR", m_dir.c_str(), 1);
        hostlog::open();
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

} // namespace

TEST_F(Runtime, AJobThatThrowsIsLoggedAndTheNextJobsStillRun)
{
    struct Case {
        std::function<void()> job;
        std::string logged;
    };
    std::vector<Case> cases = {
        { [] { throw std::runtime_error("json type_error"); }, "[runtime] worker: job failed: json type_error" },
        { [] { throw 42; }, "[runtime] worker: job failed: unknown exception" },
    };
    for (const Case& c : cases) {
        std::promise<void> thrown_and_logged;
        rt::spawn([&] {
            try {
                c.job();
            } catch (...) {
                thrown_and_logged.set_value();
                throw;
            }
        });
        ASSERT_EQ(thrown_and_logged.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Without the last-resort catch the process would have ended here; the pool still serves.
        for (int i = 0; i < 8; ++i) {
            std::promise<int> next;
            rt::spawn([&next, i] { next.set_value(i); });
            auto f = next.get_future();
            ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_EQ(f.get(), i);
        }
        EXPECT_TRUE(log_gets(c.logged)) << read_log();
    }
}

TEST_F(Runtime, ALongTaskThatThrowsIsLoggedInsteadOfEndingTheProcess)
{
    std::promise<void> started;
    rt::spawn_long([&started] {
        started.set_value();
        throw std::logic_error("controller loop broke");
    });
    started.get_future().wait();
    EXPECT_TRUE(log_gets("[runtime] long task: job failed: controller loop broke")) << read_log();
}
