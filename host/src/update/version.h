#pragma once
// Release versions: dotted runs of decimal digits ("1.0.36"), compared number by number; a missing
// trailing number counts as zero, so "1.1" equals "1.1.0".

#include "base/result.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace ovz::update {

// The numbers of `text`, or an error naming it when it is not a dotted numeric version (empty
// parts, signs, letters, spaces, a number of more than nine digits, more than eight parts).
Result<std::vector<uint64_t>> parse_version(std::string_view text);

// Negative when a < b, zero when equal, positive when a > b; an error when either is malformed.
Result<int> compare_versions(std::string_view a, std::string_view b);

} // namespace ovz::update
