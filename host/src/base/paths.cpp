#include "base/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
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

// Creates the application's folder for this user alone (0700) and tightens one left readable by an
// older version. The parents (~/.config, ~/.local/share) are the desktop's and keep their mode.
static fs::path private_folder(const fs::path& p)
{
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return p;
    struct stat st { };
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        (void)::chmod(p.c_str(), st.st_mode & 0700);
    return p;
}

fs::path config_dir() { return private_folder(xdg("XDG_CONFIG_HOME", ".config") / "com.orvenza.player"); }

fs::path data_dir() { return private_folder(xdg("XDG_DATA_HOME", ".local/share") / "com.orvenza.player"); }

fs::path cache_dir() { return private_folder(xdg("XDG_CACHE_HOME", ".cache") / "com.orvenza.player"); }

fs::path temp_dir()
{
    const char* t = std::getenv("TMPDIR");
    return t && *t ? fs::path(t) : fs::path("/tmp");
}

static bool is_private_dir(const fs::path& p)
{
    struct stat st { };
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

namespace {

constexpr std::string_view temporary_marker = ".tmp-";

// Makes a finished rename durable: the directory entry itself is flushed.
void sync_directory(const fs::path& dir)
{
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

Result<void> write_file_atomic(const fs::path& target, const std::string& contents)
{
    // A name of its own for every writer (mkstemp), so concurrent writers never share a temporary
    // file and each rename puts one whole record in place.
    std::string tmpl = target.string() + std::string(temporary_marker) + "XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return fail("open " + tmpl + ": " + std::strerror(errno));
    const fs::path tmp = tmpl;
    auto failed = [&tmp](const char* step) {
        std::string text = std::string(step) + " " + tmp.string() + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return fail(std::move(text));
    };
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
    sync_directory(target.parent_path());
    return {};
}

size_t remove_stale_temporaries(const fs::path& dir)
{
    size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        size_t at = name.rfind(temporary_marker);
        if (at == std::string::npos || at == 0 || name.size() - at != temporary_marker.size() + 6) continue;
        struct stat st { };
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

} // namespace ovz::paths
