#include "support.h"

#include "base/host_log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ovz::test {
namespace {

std::string make_root()
{
    char tmpl[] = "/tmp/ovz-mpv-test-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    std::string root = dir ? dir : "/tmp";
    ::setenv("TMPDIR", root.c_str(), 1);
    // The host log sits in the private runtime folder: under TMPDIR once XDG_RUNTIME_DIR is unset.
    ::unsetenv("XDG_RUNTIME_DIR");
    // Leaked copy: the removal runs after static strings are gone.
    static const std::string* leaked = new std::string(root);
    if (dir) std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(*leaked, ec);
    });
    return root;
}

// Runs before main(), so nothing has looked at TMPDIR yet.
const std::string root_dir = make_root();

} // namespace

const std::string& temp_root() { return root_dir; }

std::vector<std::string> host_log_lines()
{
    std::vector<std::string> out;
    std::ifstream in(hostlog::path());
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> host_log_texts()
{
    std::vector<std::string> out;
    for (const std::string& line : host_log_lines()) {
        auto end = line.find("] ");
        out.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return out;
}

bool host_log_has(const std::string& part)
{
    for (const std::string& line : host_log_lines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace ovz::test
