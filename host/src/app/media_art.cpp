#include "app/media_art.h"

#include "base/desktop_state.h"
#include "base/host_log.h"
#include "base/paths.h"
#include "base/runtime.h"
#include "net/fetch.h"
#include "update/digest.h"

#include <sys/stat.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <set>

namespace ovz::art {
namespace fs = std::filesystem;
namespace {

// The order in which cached() looks for a file; the first extension that exists wins.
constexpr const char* types[] = { "png", "jpg", "gif", "webp" };

// file:// and the path, each byte outside the unreserved set and "/" written as %XX.
std::string file_url(const fs::path& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // A space, byte 0x20, becomes "%20": hex[0x20 >> 4] is '2' and hex[0x20 & 15] is '0'.
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::mutex pending_mutex;
std::set<std::string> pending; // fetching now, or given up on for this run

} // namespace

std::string file_name(std::string_view source, std::string_view type)
{
    // The same address always gives the same stem, and only the extension follows the image type,
    // which is why cached() tries each of `types`.
    return update::digest_hex(source) + "." + std::string(type);
}

fs::path cache_dir()
{
    // mkdir's result is ignored, so a folder that already exists is fine; 0700 limits a new folder
    // to this user.
    fs::path dir = paths::cache_dir() / "art";
    (void)::mkdir(dir.c_str(), 0700);
    return dir;
}

std::optional<std::string> cached(const fs::path& dir, std::string_view source)
{
    std::error_code ec;
    for (const char* type : types) {
        fs::path path = dir / file_name(source, type);
        if (fs::is_regular_file(path, ec)) return file_url(path);
    }
    return std::nullopt;
}

void fetch(std::string source, std::function<void(std::string file_url)> done)
{
    {
        std::lock_guard lock(pending_mutex);
        // A duplicate address returns without ever calling `done`, whether its fetch is still
        // running or has already failed.
        if (!pending.insert(source).second) return;
    }
    rt::spawn([source = std::move(source), done = std::move(done)] {
        fs::path dir = cache_dir();
        // Another call may have cached this address before this run.
        if (auto have = cached(dir, source)) {
            std::lock_guard lock(pending_mutex);
            pending.erase(source);
            done(*have);
            return;
        }
        auto body = std::make_shared<std::string>();
        net::BodyStream stream;
        stream.max_bytes = max_bytes;
        stream.timeout_ms = 10000;
        stream.on_head = [](uint16_t status, const auto&) { return status == 200; };
        stream.on_body = [body](std::string_view chunk) {
            // Returning false ends the stream, so a body over max_bytes is never held whole.
            if (body->size() + chunk.size() > max_bytes) return false;
            body->append(chunk);
            return true;
        };
        auto got = net::fetch_guarded_stream(source, net::FetchOptions {}, stream);
        std::optional<std::string> type = got && got->status == 200 ? desktop::image_type(*body) : std::nullopt;
        if (!type) {
            // Given up on for this run (it stays in `pending`): the provider's address is not logged.
            hostlog::write(std::string("[desktop] no picture for the media controls: ") + (got ? "not an image" : std::string(net::kind_name(got.error().kind))));
            return;
        }
        fs::path path = dir / file_name(source, *type);
        auto written = paths::write_file_atomic(path, *body);
        std::optional<std::string> url = written ? std::optional(file_url(path)) : std::nullopt;
        {
            std::lock_guard lock(pending_mutex);
            // When the write fails, the address stays in `pending` and is not fetched again in
            // this run.
            if (url) pending.erase(source);
        }
        if (!written) hostlog::write("[desktop] the picture for the media controls could not be kept: " + written.error());
        if (url) done(*url);
    });
}

} // namespace ovz::art
