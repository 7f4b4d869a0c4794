#pragma once
// Errors are values in the host: an operation answers its value or an error (a text, or a record
// with a kind where callers must tell failures apart). The result is [[nodiscard]] (std::expected
// itself is not marked in this standard library), so a caller that drops a failure is told at
// compile time; `(void)` says the drop is deliberate.

#include <expected>
#include <string>

namespace ovz {

template <typename T, typename E = std::string>
class [[nodiscard]] Result : public std::expected<T, E> {
public:
    using std::expected<T, E>::expected;
    Result(std::expected<T, E> other) : std::expected<T, E>(std::move(other)) { }
};

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

} // namespace ovz
