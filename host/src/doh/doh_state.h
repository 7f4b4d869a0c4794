#pragma once
// doh.json: the saved provider choice, {"provider":N} with N from 0 to 255.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace ovz::doh {

// The stored provider, or nullopt when the text is not a valid record: not JSON, not an object,
// `provider` missing, given twice, or not an integer from 0 to 255. Unknown keys are ignored.
std::optional<uint8_t> parse_doh_state(std::string_view text);

std::optional<uint8_t> read_doh_state(const std::filesystem::path& file);

// Replaces the file with the compact record; the error says why it could not be written.
Result<void> write_doh_state(const std::filesystem::path& file, uint8_t provider);

// doh.json in the per-user configuration folder.
std::filesystem::path doh_state_path();

} // namespace ovz::doh
