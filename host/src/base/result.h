#pragma once
// Errors are values in the host: an operation answers its value or an error (a text, or a record
// with a kind where callers must tell failures apart). The result is [[nodiscard]] (std::expected
// itself is not marked in this standard library), so a caller that drops a failure is told at
// compile time; `(void)` says the drop is deliberate.

#include <expected>
#include <string>
#include <utility>

namespace ovz {

template <typename T, typename E = std::string>
class [[nodiscard]] Result : public std::expected<T, E> {
public:
    using std::expected<T, E>::expected;
    Result(std::expected<T, E> other) : std::expected<T, E>(std::move(other)) { }
};

// Propagating a failure. `OVZ_TRY(name, expr);` declares `name` as the value of `expr`, a result,
// or returns its error from the enclosing function; OVZ_TRY_VOID(expr) does the same for a result
// without a value (or one whose value is not needed). Plain statements, so they read like the declarations they stand for.
#define OVZ_TRY(name, expr) \
    auto ovz_try_##name = (expr); \
    if (!ovz_try_##name) return std::unexpected(std::move(ovz_try_##name).error()); \
    auto name = std::move(*ovz_try_##name) /* NOLINT(bugprone-macro-parentheses) -- a declared name cannot be parenthesized */

#define OVZ_TRY_VOID(expr) \
    do { \
        if (auto ovz_try_void = (expr); !ovz_try_void) return std::unexpected(std::move(ovz_try_void).error()); \
    } while (false)

inline std::unexpected<std::string> fail(std::string text)
{
    return std::unexpected<std::string>(std::move(text));
}

} // namespace ovz
