#pragma once
// Names of recording files: made only from the channel, the title and the local date and time of
// the start, never from the stream's address. Safe on every file system the user may record to
// (ext4, FAT, exFAT, NTFS shares) and short enough for all of them.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace ovz::record {

// The longest file name written, in bytes, extension and " (n)" included.
inline constexpr size_t max_name_bytes = 150;

// One part of a name: ill-formed UTF-8 repaired, control characters (C0, DEL, C1) and the
// characters Windows file systems refuse (<>:"/\|?*) replaced by spaces, runs of spaces made one,
// leading dots and spaces and trailing dots and spaces removed. May be empty.
std::string clean_part(std::string_view text);

// "2026-12-15 2130" for a local time.
std::string stamp_of(const std::tm& local);
// The local time of an epoch instant in milliseconds.
std::tm local_time(int64_t epoch_ms);

// "Channel - Title - 2026-12-15 2130"; empty parts left out, "Recording" when nothing else is left.
std::string name_stem(std::string_view channel, std::string_view title, std::string_view stamp);

// The stem with " (n)" for n > 1, cut on a character boundary so that it and `extension` fit in
// max_name_bytes; "Recording" when the cut leaves nothing.
std::string name_with(std::string_view stem, int n, std::string_view extension);

// The first of name_with(stem, 1..) whose base name (without extension) is not `taken`. The base
// is answered; the caller adds its extension (up to `longest_extension` bytes long).
std::string unique_base(std::string_view stem, std::string_view longest_extension, const std::function<bool(const std::string& base)>& taken);

} // namespace ovz::record
