#pragma once
// Errors are values in the host: an operation answers its value or an error text. The result is
// [[nodiscard]] (std::expected itself is not marked in this standard library), so a caller that
// drops a failure is told at compile time; `(void)` says the drop is deliberate.

#include <expected>
#include <string>

namespace ovz {

template <typename T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
public:
    using std::expected<T, std::string>::expected;
    Result(std::expected<T, std::string> other) : std::expected<T, std::string>(std::move(other)) { }
};

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

} // namespace ovz
