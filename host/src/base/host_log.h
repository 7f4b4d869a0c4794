#pragma once
// The host log: orvenza-mpv.log in the user's private runtime folder (the one the mpv socket uses),
// emptied at start and never opened through a link. Each line is "[t=" + milliseconds since the
// first line right-aligned in 8 + "] " + the text with credentials masked, appended whole so
// concurrent writers never interleave.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace ovz::hostlog {

// Creates or empties the log (the mpv start does this once per run).
void open();
// The next open() keeps what the log holds: a run that took over from the one that wrote it (the
// player started again in another mode) adds to its story instead of erasing it.
void keep_at_next_open();

// Appends one line (the text is masked first). The file is created when missing; a failure to
// open or write it drops the line silently.
void write(std::string_view text);

// Masks credentials, in time linear in the text's length: the two segments after /live/, /movie/,
// /series/ and /timeshift/ (as ***/***), the segment after /tkn/, the user information of
// scheme://user:password@host, the values of username=, password=, token=, pass= anywhere, and
// of other credential-like query keys (pwd=, passwd=, access_token=, key=, secret=, ...) where
// they start a parameter. Letters are compared without regard to case.
std::string mask(std::string_view text);

// The log's path (for tests and diagnostics).
std::string path();

// Tests: replaces the monotonic clock (nullptr restores it) and forgets the time base, so the next
// line written becomes the new time base.
void set_clock(std::function<std::chrono::steady_clock::time_point()> clock);

} // namespace ovz::hostlog
