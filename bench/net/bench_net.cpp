// Guarded fetch against a plain libcurl transfer of the same 100 MB loopback body.
//
//   bench_net                  runs the comparison and prints the figures
//   bench_net guarded|plain U  one transfer in a fresh process; prints "seconds peak_growth_bytes"
//
// Each transfer runs in its own process so that its peak memory (VmHWM) can be read alone.

#include "doh/doh.h"
#include "net/fetch.h"
#include "net/guard.h"

#include "../../host/tests/net/test_server.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Both transfer paths must deliver exactly this many bytes; any other count makes one_transfer
// exit 1 without printing.
constexpr uint64_t body_bytes = 100ull * 1024 * 1024;

// Returns the number after `key` on the first line of /proc/self/status that starts with it, in
// kB, so "VmHWM:   204800 kB" gives 204800; std::stol skips the spaces and stops at " kB". Answers
// 0 when no line matches.
long status_kb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return 0;
}

size_t append(char* data, size_t size, size_t n, void* user)
{
    // libcurl aborts the transfer unless the callback reports every byte it was given as taken.
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Runs in a fresh child so that VmHWM, the process's peak resident size, reflects this transfer
// alone. It prints "seconds bytes" only on success; a failure exits 1 with nothing on stdout,
// which run_child treats as a failed sample.
int one_transfer(const std::string& mode, const std::string& url)
{
    long rss_before = status_kb("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    size_t got = 0;
    if (mode == "guarded") {
        ovz::doh::set_provider(0);
        ovz::net::set_allowed_host("127.0.0.1");
        auto r = ovz::net::fetch_guarded(url, {});
        if (!r) {
            std::fprintf(stderr, "guarded fetch failed: %s\n", r.error().text.c_str());
            return 1;
        }
        got = r->body->size();
    } else {
        std::string body;
        CURL* e = curl_easy_init();
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, append);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
        CURLcode rc = curl_easy_perform(e);
        curl_easy_cleanup(e);
        if (rc != CURLE_OK) return 1;
        got = body.size();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long peak = status_kb("VmHWM:");
    if (got != body_bytes) return 1;
    // Peak growth is the high-water mark minus the resident size before the transfer, in bytes:
    // 210000 kB peak after 5200 kB gives 204800 * 1024.
    std::printf("%.6f %ld\n", seconds, (peak - rss_before) * 1024);
    return 0;
}

struct Sample {
    double seconds;
    long peak_growth;
};

// Re-runs this program in child mode through the shell and reads its one output line. Answers
// nullopt when the child cannot start, prints fewer than two numbers, or exits non-zero.
std::optional<Sample> run_child(const char* self, const std::string& mode, const std::string& url)
{
    std::string cmd = std::string(self) + " " + mode + " '" + url + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    Sample s {};
    int n = std::fscanf(p, "%lf %ld", &s.seconds, &s.peak_growth);
    int rc = pclose(p);
    if (n != 2 || rc != 0) return std::nullopt;
    return s;
}

// Takes a copy so the caller's order is kept; with an even count it picks the upper middle value,
// so 4 values give the one at index 2.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Two arguments mean child mode: a single transfer.
    if (argc == 3) return one_transfer(argv[1], argv[2]);

    // A non-numeric round count parses as 0 and is raised to 1.
    int rounds = argc == 2 ? std::max(1, std::atoi(argv[1])) : 5;
    ovz::testkit::TestServer server([](const ovz::testkit::HttpRequest&) { return ovz::testkit::HttpResponse { .filler_bytes = body_bytes }; });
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
            (std::string(mode) == "guarded" ? guarded_s : plain_s).push_back(s->seconds);
            (std::string(mode) == "guarded" ? guarded_mem : plain_mem).push_back(static_cast<double>(s->peak_growth));
        }
    }
    double mb = static_cast<double>(body_bytes) / (1024 * 1024);
    double g = median(guarded_s), p = median(plain_s);
    std::printf("body: %.0f MiB over loopback, %d rounds, medians\n", mb, rounds);
    std::printf("plain libcurl:  %7.1f MiB/s  peak memory growth %6.1f MiB (%.2f x body)\n", mb / p, median(plain_mem) / (1 << 20), median(plain_mem) / body_bytes);
    std::printf("fetch_guarded:  %7.1f MiB/s  peak memory growth %6.1f MiB (%.2f x body)\n", mb / g, median(guarded_mem) / (1 << 20), median(guarded_mem) / body_bytes);
    // Throughput is the body size over time, so guarded/plain is plain seconds over guarded
    // seconds: 1.0 s against 1.1 s gives 0.91.
    std::printf("throughput ratio guarded/plain: %.2f (goal >= 0.90)\n", p / g);
    std::printf("memory ratio guarded/plain: %.2f\n", median(guarded_mem) / median(plain_mem));
    return 0;
}
