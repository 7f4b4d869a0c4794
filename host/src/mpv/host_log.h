#pragma once
// The host log: orvenza-mpv.log in the temporary folder, emptied at start. Each line is
// "[t=" + milliseconds since start right-aligned in 8 + "] " + the text with credentials masked,
// appended whole so concurrent writers never interleave.

#include <string>
#include <string_view>

namespace ovz::hostlog {

// Creates or empties the log and starts its clock. Writing before open() goes nowhere.
void open();

// Appends one line (the text is masked first).
void write(std::string_view text);

// Masks credentials in URLs: path segments after /live/, /movie/, /series/ and the values of
// username=, password=, token=, pass= in any case.
std::string mask(std::string_view text);

// The log's path (for tests and diagnostics).
std::string path();

} // namespace ovz::hostlog
