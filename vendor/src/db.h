#pragma once
// The narrow SQL interface the store is written against. Each database has a driver that keeps a
// pool of connections; a transaction holds one connection until it ends. Statements use the
// placeholders $1, $2, … in both dialects.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ovz::vendor {

using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;
using Row = std::vector<std::optional<std::string>>;

struct Rows {
  std::vector<Row> rows;
  std::int64_t changed = 0;
};

// A unique or primary key constraint refused a write.
struct UniqueViolation : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The database could not be reached or answered with an error.
struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Tx {
 public:
  virtual ~Tx() = default;  // rolls back unless committed
  virtual Rows exec(std::string_view sql, std::span<const Value> params = {}) = 0;
  // Several statements without parameters (schema changes).
  virtual void script(std::string_view sql) = 0;
  virtual void commit() = 0;
};

enum class Dialect { sqlite, postgres };

class Driver {
 public:
  virtual ~Driver() = default;
  virtual Dialect dialect() const = 0;
  // A write transaction takes the write lock up front (SQLite) so that two writers never
  // deadlock on upgrading; PostgreSQL takes row locks as it goes.
  virtual std::unique_ptr<Tx> begin(bool write) = 0;
  virtual std::string describe() const = 0;  // for log lines: never holds a password
};

std::unique_ptr<Driver> open_sqlite(const std::string& path, unsigned connections);
std::unique_ptr<Driver> open_postgres(const std::string& conninfo, unsigned connections);

// "sqlite:PATH", a bare path, "postgresql://…", "postgres://…" or "pg:KEYWORD=VALUE …".
std::unique_ptr<Driver> open_database(const std::string& spec, unsigned connections);

}  // namespace ovz::vendor
