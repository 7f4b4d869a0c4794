// What the guard costs: the guarded fetch against a plain libcurl transfer of the same 100 MiB
// loopback body, both buffering it the same way (the announced Content-Length reserved once).
//
//   bench_net                  runs the comparison and prints the figures
//   bench_net guarded|plain U  one transfer in a fresh process; prints
//                              "seconds peak_growth_bytes body_bytes body_hash"
//
// Each transfer runs in its own process so that its peak memory (VmHWM) can be read alone. The body
// is a pseudo-random byte sequence, and every transfer's bytes are hashed after its clock stopped
// and compared with the served body, so a side that dropped, reordered or altered bytes fails the
// run instead of looking fast.

#include "doh/doh.h"
#include "net/fetch.h"
#include "net/guard.h"

#include "../../host/tests/net/test_server.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr uint64_t body_bytes = 100ull * 1024 * 1024;

long status_kb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// The served body: xorshift bytes, so that no two 1 MiB pieces are alike.
std::string make_body()
{
    std::string body(body_bytes, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < body.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(body.data() + i, &x, std::min<size_t>(8, body.size() - i));
    }
    return body;
}

// 64-bit FNV-1a.
uint64_t fnv1a(std::string_view data)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The plain reference buffers the body as the guarded fetch does: on the first piece of the final
// answer it reserves the announced Content-Length (when within the same cap), then appends.
struct PlainSink {
    CURL* easy = nullptr;
    std::string body;
    bool sized = false;
};

size_t append(char* data, size_t size, size_t n, void* user)
{
    auto* sink = static_cast<PlainSink*>(user);
    if (!sink->sized) {
        sink->sized = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0
            && static_cast<uint64_t>(length) <= ovz::net::max_body_bytes)
            sink->body.reserve(static_cast<size_t>(length));
    }
    sink->body.append(data, size * n);
    return size * n;
}

int one_transfer(const std::string& mode, const std::string& url)
{
    long rss_before = status_kb("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    std::shared_ptr<const std::string> guarded_body;
    PlainSink plain;
    if (mode == "guarded") {
        ovz::doh::set_provider(0);
        ovz::net::set_allowed_host("127.0.0.1");
        auto r = ovz::net::fetch_guarded(url, {});
        if (!r) {
            std::fprintf(stderr, "guarded fetch failed: %s\n", r.error().text.c_str());
            return 1;
        }
        guarded_body = r->body;
    } else {
        plain.easy = curl_easy_init();
        curl_easy_setopt(plain.easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(plain.easy, CURLOPT_WRITEFUNCTION, append);
        curl_easy_setopt(plain.easy, CURLOPT_WRITEDATA, &plain);
        CURLcode rc = curl_easy_perform(plain.easy);
        curl_easy_cleanup(plain.easy);
        if (rc != CURLE_OK) {
            std::fprintf(stderr, "plain transfer failed: %s\n", curl_easy_strerror(rc));
            return 1;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long peak = status_kb("VmHWM:");
    // Checked after the clock and the memory reading, so the check weighs on neither.
    std::string_view got = guarded_body ? std::string_view(*guarded_body) : std::string_view(plain.body);
    std::printf("%.6f %ld %zu %016llx\n", seconds, (peak - rss_before) * 1024, got.size(), static_cast<unsigned long long>(fnv1a(got)));
    return 0;
}

struct Sample {
    double seconds;
    long peak_growth;
    size_t bytes;
    unsigned long long hash;
};

std::optional<Sample> run_child(const char* self, const std::string& mode, const std::string& url)
{
    std::string cmd = std::string(self) + " " + mode + " '" + url + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    Sample s {};
    int n = std::fscanf(p, "%lf %ld %zu %llx", &s.seconds, &s.peak_growth, &s.bytes, &s.hash);
    int rc = pclose(p);
    if (n != 4 || rc != 0) return std::nullopt;
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3) return one_transfer(argv[1], argv[2]);

    int rounds = argc == 2 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string body = make_body();
    const unsigned long long expected = fnv1a(body);
    ovz::testkit::TestServer server([&body](const ovz::testkit::HttpRequest&) { return ovz::testkit::HttpResponse { .body = body }; });
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/body";

    std::vector<double> guarded_s, plain_s, guarded_mem, plain_mem;
    for (int i = 0; i < rounds; ++i) {
        // Alternate the order so neither side always runs on a warmer machine.
        for (const char* mode : i % 2 ? std::array { "plain", "guarded" } : std::array { "guarded", "plain" }) {
            auto s = run_child(argv[0], mode, url);
            if (!s) {
                std::fprintf(stderr, "%s transfer failed\n", mode);
                return 1;
            }
            if (s->bytes != body.size() || s->hash != expected) {
                std::fprintf(stderr, "%s transfer delivered different bytes: %zu bytes, hash %016llx (served %zu, %016llx)\n", mode, s->bytes,
                    s->hash, body.size(), expected);
                return 1;
            }
            (std::string(mode) == "guarded" ? guarded_s : plain_s).push_back(s->seconds);
            (std::string(mode) == "guarded" ? guarded_mem : plain_mem).push_back(static_cast<double>(s->peak_growth));
        }
    }
    double mb = static_cast<double>(body_bytes) / (1024 * 1024);
    double g = median(guarded_s), p = median(plain_s);
    std::printf("body: %.0f MiB over loopback, %d rounds, medians; every transfer's bytes equal the served body (FNV-1a %016llx)\n", mb, rounds, expected);
    auto range = [mb](const std::vector<double>& secs) {
        auto [lo, hi] = std::minmax_element(secs.begin(), secs.end());
        return std::pair { mb / *hi, mb / *lo };
    };
    auto [plo, phi] = range(plain_s);
    auto [glo, ghi] = range(guarded_s);
    std::printf("plain libcurl:  %7.1f MiB/s (rounds %.0f-%.0f)  peak memory growth %6.1f MiB (%.2f x body)\n", mb / p, plo, phi, median(plain_mem) / (1 << 20),
        median(plain_mem) / body_bytes);
    std::printf("fetch_guarded:  %7.1f MiB/s (rounds %.0f-%.0f)  peak memory growth %6.1f MiB (%.2f x body)\n", mb / g, glo, ghi, median(guarded_mem) / (1 << 20),
        median(guarded_mem) / body_bytes);
    std::printf("throughput ratio guarded/plain: %.2f (what the guard costs; goal >= 0.90)\n", p / g);
    std::printf("memory ratio guarded/plain: %.2f\n", median(guarded_mem) / median(plain_mem));
    return 0;
}
