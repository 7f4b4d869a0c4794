#include "base/spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ovz::proc {
namespace {

std::string_view env_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

bool named_in(std::string_view name, const std::vector<std::string>& entries, bool whole_entries)
{
    for (const auto& e : entries)
        if ((whole_entries ? env_name(e) : std::string_view(e)) == name) return true;
    return false;
}

// Makes `from` the child's descriptor `to`, open across the exec.
void place(int from, int to)
{
    if (from == to) ::fcntl(to, F_SETFD, 0);
    else ::dup2(from, to);
}

} // namespace

Result<Child> spawn(const SpawnOptions& options)
{
    if (options.argv.empty()) return fail("no program to start");
    // Everything the child needs is built before fork(): between fork and exec only
    // async-signal-safe calls are allowed.
    std::vector<std::string> args = options.argv;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view name = env_name(*e);
        if (named_in(name, options.env_unset, false) || named_in(name, options.env_set, true)) continue;
        env.emplace_back(*e);
    }
    for (const auto& e : options.env_set) env.push_back(e);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    Fd report_read(fds[0]), report_write(fds[1]);
    Fd output_read, output_write;
    if (options.capture_output) {
        if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
        output_read.reset(fds[0]);
        output_write.reset(fds[1]);
    }

    // The highest descriptor to mark for closing where the kernel has no close_range().
    rlimit limit {};
    const int fd_limit = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
        : 1 << 16;

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return fail(std::strerror(errno));
    if (pid == 0) {
        if (options.die_with_parent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The host may have died before the line above: then nobody is left to tie to.
            if (::getppid() != parent) ::_exit(127);
        }
        if (options.null_stdin) {
            int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0) place(null, 0);
        }
        if (output_write) {
            place(output_write.get(), 1);
            place(output_write.get(), 2);
        }
        // Only the standard streams cross the exec. Descriptors the libraries in this process opened
        // without O_CLOEXEC (the web engine's memory monitor, sockets) would otherwise stay open in
        // the child for its whole life, one more set with every program started.
        if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = 3; fd < fd_limit; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        ::execve(argv[0], argv.data(), envp.data());
        int err = errno;
        (void)!::write(report_write.get(), &err, sizeof err);
        ::_exit(127);
    }
    report_write.reset();
    output_write.reset();
    int err = 0;
    ssize_t n;
    while ((n = ::read(report_read.get(), &err, sizeof err)) < 0 && errno == EINTR) { }
    if (n == static_cast<ssize_t>(sizeof err)) {
        reap(pid);
        return fail(std::strerror(err));
    }
    return Child { pid, std::move(output_read) };
}

int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result<Finished> run(SpawnOptions options, size_t output_limit)
{
    options.null_stdin = true;
    options.capture_output = true;
    OVZ_TRY(child, spawn(options));
    Finished done;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(child.output.get(), buffer, sizeof buffer);
        if (n > 0) {
            // Read to the end either way, so the child never blocks on a full pipe.
            size_t room = output_limit - std::min(output_limit, done.output.size());
            done.output.append(buffer, std::min(room, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    child.output.reset();
    done.exit_code = reap(child.pid);
    return done;
}

} // namespace ovz::proc
