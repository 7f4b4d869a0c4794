#include "update/updater.h"

#include "base/fd.h"
#include "base/host_log.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/spawn.h"
#include "base/text.h"
#include "net/fetch.h"
#include "update/minisign.h"
#include "update/progress.h"
#include "update/version.h"
#include "settings_build.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ovz::update {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t max_package_bytes = 512ull * 1024 * 1024;
// A package download may take a while on a slow line; the manifest uses the page's usual limit.
constexpr uint64_t download_timeout_ms = 30ull * 60 * 1000;

std::chrono::milliseconds since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

bool is_https(std::string_view url) { return text::starts_with_no_case(url, "https://"); }

std::optional<uint64_t> content_length(const std::vector<std::pair<std::string, std::string>>& headers)
{
    for (const auto& [name, value] : headers) {
        if (!text::iequals(name, "content-length")) continue;
        if (value.empty() || value.size() > 18) return std::nullopt;
        uint64_t n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        return n;
    }
    return std::nullopt;
}

// Runs a program with `args` (args[0] is the program path) and collects its output.
Result<proc::Finished> run_program(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {})
{
    proc::SpawnOptions options;
    options.argv = args;
    options.env_set = extra_env;
    auto run = proc::run(std::move(options), 256 * 1024);
    if (!run) return fail(args[0] + ": " + run.error());
    return run;
}

// The last few non-empty lines of an installer's output, for the error the user sees.
std::string last_lines(const std::string& output, size_t count)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string out;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        if (!out.empty()) out += " | ";
        out += lines[i];
    }
    return out;
}

std::mutex g_invocation_mutex; // guards g_exe and g_args
std::string g_exe;
std::vector<std::string> g_args;

} // namespace

UpdateConfig config_from_settings()
{
    UpdateConfig c;
    c.endpoint = settings().update_endpoint;
    c.pubkey = settings().update_pubkey;
    c.current_version = build_settings::version;
    return c;
}

Result<std::optional<Release>> newer_release(const UpdateConfig& config, std::string_view manifest_body)
{
    OVZ_TRY(release, parse_manifest(manifest_body, config.target));
    OVZ_TRY(order, compare_versions(release.version, config.current_version));
    if (order <= 0) return std::optional<Release> {};
    if (!is_https(release.url)) return fail("the release's download URL is not HTTPS: " + release.url);
    return std::optional<Release> { std::move(release) };
}

Result<std::optional<Release>> check(const UpdateConfig& config)
{
    if (config.endpoint.empty()) return fail("no update endpoint is configured");
    if (!is_https(config.endpoint)) return fail("the update endpoint is not HTTPS: " + config.endpoint);
    // Without a usable key nothing offered could ever be installed: say so instead of offering.
    OVZ_TRY_VOID(public_key_from_setting(config.pubkey));
    net::FetchOptions tls_only;
    tls_only.https_only = true;
    auto answer = net::fetch_guarded(config.endpoint, tls_only);
    if (!answer) return fail(answer.error().text);
    if (answer->status < 200 || answer->status > 299)
        return fail("Could not fetch a valid release JSON from the remote: status " + std::to_string(answer->status));
    // A redirect may not take the manifest off TLS: the version and the URL it names are trusted.
    if (!is_https(answer->final_url)) return fail("the update endpoint redirected off HTTPS: " + answer->final_url);
    return newer_release(config, *answer->body);
}

Result<DownloadedPackage> download(const UpdateConfig& config, const Release& release, const std::function<void(int)>& progress)
{
    // Key and signature are read first: a malformed one fails at once, before any transfer.
    OVZ_TRY(key, public_key_from_setting(config.pubkey));
    OVZ_TRY(signature, parse_signature(release.signature));
    // A package signed by another key would be refused after its download; say so before it.
    if (signature.key_id != key.key_id)
        return fail("signature key id " + key_id_text(signature.key_id) + " does not match the public key's " + key_id_text(key.key_id));

    std::filesystem::path file = paths::private_runtime_dir() / ("orvenza-update-" + std::to_string(::getpid()) + ".deb");
    ::unlink(file.c_str());
    Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return fail("cannot create " + file.string() + ": " + std::strerror(errno));

    DownloadedPackage result;
    result.file = file;
    auto failed = [&](std::string text) -> Result<DownloadedPackage> {
        out.reset();
        remove_package(file);
        return fail(std::move(text));
    };

    const auto started = Clock::now();
    std::optional<DownloadProgress> counter;
    std::optional<std::string> write_error;
    uint16_t status = 0;
    net::BodyStream stream;
    stream.max_bytes = max_package_bytes;
    stream.timeout_ms = download_timeout_ms;
    stream.on_head = [&](uint16_t s, const std::vector<std::pair<std::string, std::string>>& headers) {
        status = s;
        if (s < 200 || s > 299) return false;
        counter.emplace(content_length(headers));
        return true;
    };
    stream.on_body = [&](std::string_view chunk) {
        size_t done = 0;
        while (done < chunk.size()) {
            ssize_t n = ::write(out.get(), chunk.data() + done, chunk.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                write_error = "cannot write " + file.string() + ": " + std::strerror(errno);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        if (auto percent = counter->add(chunk.size()); percent && progress) progress(*percent);
        return true;
    };
    // Every hop of the download stays on TLS, like the manifest's.
    net::FetchOptions tls_only;
    tls_only.https_only = true;
    auto answer = net::fetch_guarded_stream(release.url, tls_only, stream);
    if (!answer) return failed(answer.error().text);
    if (status < 200 || status > 299) return failed("Download request failed with status: " + std::to_string(status));
    if (write_error) return failed(*write_error);
    if (::fsync(out.get()) != 0) return failed("cannot write " + file.string() + ": " + std::strerror(errno));
    out.reset();
    result.bytes = counter ? counter->received() : 0;
    result.download_time = since(started);

    const auto verifying = Clock::now();
    if (auto verified = verify_file(key, signature, file); !verified) return failed(verified.error());
    result.verify_time = since(verifying);
    return result;
}

Result<void> check_package(const std::filesystem::path& file, const std::string& version)
{
    auto run = run_program({ "/usr/bin/dpkg-deb", "--field", file.string(), "Package", "Version", "Architecture" });
    if (!run) return fail("cannot read the package: " + run.error());
    if (run->exit_code != 0) return fail("not a valid package: " + last_lines(run->output, 2));
    std::string name, package_version, arch;
    size_t start = 0;
    const std::string& text = run->output;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto value = [&](const char* key) -> std::optional<std::string> {
            std::string prefix = std::string(key) + ": ";
            if (!line.starts_with(prefix)) return std::nullopt;
            return line.substr(prefix.size());
        };
        if (auto v = value("Package")) name = *v;
        if (auto v = value("Version")) package_version = *v;
        if (auto v = value("Architecture")) arch = *v;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (name != package_name) return fail("the package is " + name + ", not " + package_name);
    // The version the package carries must be the one offered: a signed older package presented
    // under a newer number would otherwise go back in time.
    std::string upstream = package_version.substr(0, package_version.find('-'));
    if (upstream != version) return fail("the package's version " + package_version + " is not the release's " + version);
    if (arch != "amd64" && arch != "all") return fail("the package is built for " + arch + ", not amd64");
    return {};
}

Result<void> install_package(const std::filesystem::path& file)
{
    std::vector<std::string> command;
    if (::access("/usr/bin/apt-get", X_OK) == 0) {
        // apt-get settles dependencies up front and refuses rather than removing anything.
        command = { "/usr/bin/apt-get", "install", "-y", "-q", "--no-install-recommends", "--no-remove", file.string() };
    } else {
        command = { "/usr/bin/dpkg", "-i", file.string() };
    }
    if (::geteuid() != 0) {
        if (::access("/usr/bin/pkexec", X_OK) != 0) return fail("installing needs administrator rights, and pkexec is not installed");
        command.insert(command.begin(), "/usr/bin/pkexec");
    }
    hostlog::write("[update] installing: " + [&] {
        std::string line;
        for (const auto& a : command) line += (line.empty() ? "" : " ") + a;
        return line;
    }());
    auto run = run_program(command, { "DEBIAN_FRONTEND=noninteractive" });
    if (!run) return fail("the installer could not start: " + run.error());
    if (run->exit_code != 0) {
        hostlog::write("[update] installer output: " + last_lines(run->output, 12));
        // pkexec answers 126 when the user dismissed the password prompt, 127 when not authorised.
        if (::geteuid() != 0 && (run->exit_code == 126 || run->exit_code == 127))
            return fail("the update was not authorised");
        return fail("the installer failed (exit " + std::to_string(run->exit_code) + "): " + last_lines(run->output, 3));
    }
    return {};
}

void remove_package(const std::filesystem::path& file)
{
    std::error_code ec;
    std::filesystem::remove(file, ec);
}

void remember_invocation(int argc, char** argv)
{
    std::lock_guard lock(g_invocation_mutex);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    g_exe = ec ? std::string(argc > 0 ? argv[0] : "") : exe.string();
    g_args.assign(argv, argv + argc);
}

Result<void> restart()
{
    std::string exe;
    std::vector<std::string> args;
    {
        std::lock_guard lock(g_invocation_mutex);
        exe = g_exe;
        args = g_args;
    }
    // The kernel names a replaced executable "<path> (deleted)"; the installed one is at the path.
    constexpr std::string_view deleted = " (deleted)";
    if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    if (exe.empty() || ::access(exe.c_str(), X_OK) != 0) return fail("the installed program was not found at " + exe);
    if (args.empty()) args.push_back(exe);

    // Our own children (the web engine's processes) would outlive the old image as orphans of
    // the new one: end them, by the ids the kernel lists as ours.
    std::vector<pid_t> children;
    if (DIR* dir = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            long pid = std::strtol(entry->d_name, &end, 10);
            if (!end || *end != '\0' || pid <= 0) continue;
            std::string path = std::string("/proc/") + entry->d_name + "/stat";
            Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!fd) continue;
            char buf[512];
            ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
            if (n <= 0) continue;
            buf[n] = '\0';
            const char* close_paren = std::strrchr(buf, ')');
            if (!close_paren) continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(close_paren + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
                children.push_back(static_cast<pid_t>(pid));
        }
        ::closedir(dir);
    }
    for (pid_t child : children) ::kill(child, SIGTERM);
    // Reaped here, or they would stay zombies of the new image, which never waits for them.
    for (pid_t child : children) {
        bool gone = false;
        for (int i = 0; i < 50 && !gone; ++i) {
            gone = ::waitpid(child, nullptr, WNOHANG) != 0;
            if (!gone) ::usleep(20 * 1000);
        }
        if (!gone) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    // Nothing of this image's open files (sockets, the display connection) passes to the new one.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    return fail("cannot start " + exe + ": " + std::strerror(errno));
}

} // namespace ovz::update
