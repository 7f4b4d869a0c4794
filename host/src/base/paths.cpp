#include "base/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovz::paths {
namespace fs = std::filesystem;

namespace {

fs::path home()
{
    const char* h = std::getenv("HOME");
    return h && *h ? fs::path(h) : fs::path("/tmp");
}

fs::path xdg(const char* var, const char* fallback)
{
    const char* v = std::getenv(var);
    if (v && *v == '/') return fs::path(v);
    return home() / fallback;
}

} // namespace

fs::path config_dir()
{
    fs::path p = xdg("XDG_CONFIG_HOME", ".config") / "com.orvenza.player";
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

fs::path data_dir()
{
    fs::path p = xdg("XDG_DATA_HOME", ".local/share") / "com.orvenza.player";
    std::error_code ec;
    fs::create_directories(p, ec);
    return p;
}

fs::path temp_dir()
{
    const char* t = std::getenv("TMPDIR");
    return t && *t ? fs::path(t) : fs::path("/tmp");
}

static bool is_private_dir(const fs::path& p)
{
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

fs::path private_runtime_dir()
{
    const char* r = std::getenv("XDG_RUNTIME_DIR");
    if (r && *r == '/' && is_private_dir(r)) return fs::path(r);
    fs::path p = temp_dir() / ("orvenza-" + std::to_string(geteuid()));
    if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return p;
    // Someone else may have created it first: only a directory we own with no group or other
    // access is acceptable; otherwise fall back to a fresh unpredictable one.
    if (is_private_dir(p)) return p;
    std::string tmpl = (temp_dir() / "orvenza-XXXXXX").string();
    if (mkdtemp(tmpl.data())) return fs::path(tmpl);
    return p;
}

fs::path exe_dir()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

Result<void> write_file_atomic(const fs::path& target, const std::string& contents)
{
    fs::path tmp = target;
    tmp += ".tmp-" + std::to_string(getpid());
    auto failed = [&tmp](const char* step) {
        std::string text = std::string(step) + " " + tmp.string() + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return fail(std::move(text));
    };
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail("open " + tmp.string() + ": " + std::strerror(errno));
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto error = failed("write");
            ::close(fd);
            return error;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        auto error = failed("fsync");
        ::close(fd);
        return error;
    }
    if (::close(fd) != 0) return failed("close");
    if (std::rename(tmp.c_str(), target.c_str()) != 0) return failed("rename");
    return {};
}

} // namespace ovz::paths
