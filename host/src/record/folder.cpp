/*
 * Works out where recordings go and checks that a folder is usable. default_folder reads the
 * environment and user-dirs.dirs, from XDG_CONFIG_HOME or ~/.config, and hands the text to the
 * pure functions, which tests can call with any text.
 */
#include "record/folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ovz::record {

namespace fs = std::filesystem;

std::optional<fs::path> videos_dir_in(std::string_view text, const fs::path& home)
{
    std::optional<fs::path> found;
    size_t at = 0;
    // Using <= and moving past the end on the last line gives a final line without a newline, and
    // even empty text, one pass.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() + 1 : end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        constexpr std::string_view name = "XDG_VIDEOS_DIR=";
        if (!line.starts_with(name)) continue;
        line.remove_prefix(name.size());
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
        if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
        std::string value(line.substr(1, line.size() - 2));
        // "$HOME/Videos" with home "/home/a" becomes "/home/a/Videos"; any other value is kept as
        // written.
        if (value.starts_with("$HOME")) value = home.string() + value.substr(5);
        if (value.empty() || value.front() != '/') continue;
        auto without_slash = [](fs::path q) {
            q = q.lexically_normal();
            // Normalising "/home/a/Videos/" leaves an empty filename, so the parent gives
            // "/home/a/Videos" and both sides compare without a trailing slash; "/" is kept.
            return q.has_filename() || q == q.root_path() ? q : q.parent_path();
        };
        fs::path p = without_slash(value);
        // A later line naming the home folder cancels an earlier match, so the last matching line
        // decides.
        if (p == without_slash(home)) {
            found.reset();
            continue;
        }
        found = p;
    }
    return found;
}

fs::path default_folder_from(const char* env, std::string_view user_dirs_text, const fs::path& home)
{
    if (env && *env == '/') return fs::path(env) / "Orvenza";
    if (auto dir = videos_dir_in(user_dirs_text, home)) return *dir / "Orvenza";
    return home / "Videos" / "Orvenza";
}

fs::path home_folder()
{
    const char* h = std::getenv("HOME");
    return h && *h == '/' ? fs::path(h) : fs::path("/tmp");
}

Result<fs::path> typed_folder(std::string_view typed, const fs::path& home)
{
    if (typed == "~") return home.lexically_normal();
    // "~/x/../y" with home "/home/a" becomes "/home/a/y"; "~user" and "Videos" are relative and
    // fail.
    if (typed.starts_with("~/")) return (home / fs::path(typed.substr(2))).lexically_normal();
    fs::path p(typed);
    if (!p.is_absolute()) return fail("not a full path");
    return p.lexically_normal();
}

fs::path default_folder()
{
    const fs::path home = home_folder();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path dirs = (config && *config == '/' ? fs::path(config) : home / ".config") / "user-dirs.dirs";
    std::ifstream in(dirs);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return default_folder_from(std::getenv("XDG_VIDEOS_DIR"), text.str(), home);
}

uint64_t free_bytes(const fs::path& folder)
{
    fs::path p = folder;
    for (;;) {
        struct statvfs st { };
        // f_bavail counts blocks free to unprivileged users, in units of f_frsize. When statvfs
        // fails, as for a folder not yet created, the walk moves up a parent at a time, answering
        // 0 once none is left.
        if (::statvfs(p.c_str(), &st) == 0) return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
        if (!p.has_parent_path() || p.parent_path() == p) return 0;
        p = p.parent_path();
    }
}

Result<void> prepare_folder(const fs::path& folder)
{
    if (!folder.is_absolute()) return fail("not an absolute path");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    if (!fs::is_directory(folder, ec)) return fail("not a folder");
    std::string probe = (folder / ".orvenza-write-XXXXXX").string();
    // mkostemp replaces the X's and creates the file exclusively, so the probe cannot clash with
    // an existing file; O_CLOEXEC keeps the descriptor out of spawned children.
    int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

} // namespace ovz::record
