#pragma once
// Shared helpers of the playback tests: a private temporary folder (so the host log of a test run
// is its own), host log reading, and waiting on a condition with a deadline.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ovz::test {

// The test run's temporary folder; TMPDIR points at it before any test runs.
const std::string& temp_root();

std::vector<std::string> host_log_lines();
// The host log's lines with the "[t=...] " prefix removed.
std::vector<std::string> host_log_texts();
bool host_log_has(const std::string& text_part);

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

} // namespace ovz::test
