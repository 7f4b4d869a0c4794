// Starting programs: an exec that fails is an error, the environment edits reach the child, and
// the exit status comes back when the child is reaped.

#include "base/spawn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ovz;

TEST(Spawn, RunsAProgramAndReapsItsExitStatus)
{
    struct Case {
        std::vector<std::string> argv;
        int exit_code;
    };
    const Case cases[] = {
        { { "/bin/true" }, 0 },
        { { "/bin/false" }, 1 },
        { { "/bin/sh", "-c", "exit 7" }, 7 },
        { { "/bin/sh", "-c", "kill -KILL $$" }, -1 }, // ended by a signal
    };
    for (const auto& c : cases) {
        proc::SpawnOptions options;
        options.argv = c.argv;
        auto child = proc::spawn(options);
        ASSERT_TRUE(child) << c.argv.back() << ": " << child.error();
        EXPECT_GT(child->pid, 0);
        EXPECT_EQ(proc::reap(child->pid), c.exit_code) << c.argv.back();
        // Reaped: the process is gone, not a zombie left to wait for.
        EXPECT_EQ(::waitpid(child->pid, nullptr, WNOHANG), -1);
    }
}

TEST(Spawn, AProgramThatCannotBeExecutedIsAnError)
{
    struct Case {
        std::string program;
        std::string error;
    };
    const Case cases[] = {
        { "/nonexistent/orvenza-no-such-program", "No such file or directory" },
        { "/dev/null", "Permission denied" }, // exists, not executable
    };
    for (const auto& c : cases) {
        proc::SpawnOptions options;
        options.argv = { c.program };
        auto child = proc::spawn(options);
        ASSERT_FALSE(child) << c.program;
        EXPECT_EQ(child.error(), c.error);
        auto run = proc::run(options, 1024);
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error(), c.error);
    }
    // The failed child was reaped already: nothing is left to wait for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Spawn, EnvironmentEditsReachTheChild)
{
    ::setenv("OVZ_SPAWN_KEPT", "kept", 1);
    ::setenv("OVZ_SPAWN_DROPPED", "dropped", 1);
    ::setenv("OVZ_SPAWN_REPLACED", "old", 1);
    proc::SpawnOptions options;
    options.argv = { "/bin/sh", "-c", "env | grep '^OVZ_SPAWN_' | sort" };
    options.env_unset = { "OVZ_SPAWN_DROPPED" };
    options.env_set = { "OVZ_SPAWN_REPLACED=new", "OVZ_SPAWN_ADDED=a=b" };
    auto run = proc::run(options, 4096);
    ::unsetenv("OVZ_SPAWN_KEPT");
    ::unsetenv("OVZ_SPAWN_DROPPED");
    ::unsetenv("OVZ_SPAWN_REPLACED");
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 0);
    EXPECT_EQ(run->output, "OVZ_SPAWN_ADDED=a=b\nOVZ_SPAWN_KEPT=kept\nOVZ_SPAWN_REPLACED=new\n");
}

TEST(Spawn, RunCollectsOutputAndErrorUpToTheLimitAndReadsThroughTheRest)
{
    proc::SpawnOptions options;
    // More than a pipe holds: the child must not block on it once the limit is reached.
    options.argv = { "/bin/sh", "-c", "echo out; echo err >&2; head -c 200000 /dev/zero; read x; exit 3" };
    auto run = proc::run(options, 8);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 3); // `read` met the end of /dev/null, not the test's terminal
    EXPECT_EQ(run->output, "out\nerr\n");
}

TEST(Spawn, TheChildGetsOnlyTheStandardStreams)
{
    // Opened the way some libraries do, without O_CLOEXEC: the child must not inherit them.
    int plain = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(plain, 3);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    proc::SpawnOptions options;
    // The shell lists its own descriptors; 255 is the one bash keeps for itself.
    options.argv = { "/bin/sh", "-c", "ls /proc/$$/fd" };
    auto listed = proc::run(options, 4096);
    ::close(plain);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->exit_code, 0);
    std::string fds = listed->output;
    for (const char* kept : { "0\n", "1\n", "2\n" })
        EXPECT_NE(fds.find(kept), std::string::npos) << fds;
    for (int fd : { plain, pipe_fds[0], pipe_fds[1] })
        EXPECT_EQ(("\n" + fds).find("\n" + std::to_string(fd) + "\n"), std::string::npos) << fd << " was inherited: " << fds;
}
