#pragma once
// Errors are values in the host: an operation answers its value or an error text.

#include <expected>
#include <string>

namespace ovz {

template <typename T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

} // namespace ovz
