// PostgreSQL through libpqxx: a pool of connections, each transaction on one of them. A
// connection that breaks is dropped and a new one is opened on the next transaction.
#include <pqxx/pqxx>

#include <regex>

#include "db.h"
#include "pool.h"

namespace ovz::vendor {
namespace {

// One libpqxx transaction on a leased connection. Because work_ is declared after lease_, the
// transaction is destroyed first and the connection then goes back to the pool.
class PgTx final : public Tx {
 public:
  explicit PgTx(Pool<pqxx::connection>::Lease lease) : lease_(std::move(lease)) {
    try {
      work_.emplace(*lease_);
    } catch (const pqxx::broken_connection& e) {
      // A connection that cannot even start a transaction is not reused.
      lease_.mark_broken();
      throw DbError(std::string("postgres: ") + e.what());
    }
  }
  ~PgTx() override {
    // If work_ is still set, commit never succeeded, so the transaction is rolled back; errors are
    // swallowed because a destructor must not throw.
    if (work_) {
      try {
        work_->abort();
      } catch (...) {
      }
    }
    // A connection that closed during the transaction is discarded rather than returned to the
    // idle list.
    if (!lease_->is_open()) lease_.mark_broken();
  }

  Rows exec(std::string_view sql, std::span<const Value> params) override {
    try {
      // Every value travels as text (or null); the server reads it as the column's type.
      std::vector<std::string> text(params.size());
      // text keeps each string alive until exec_params returns; any other alternative of Value
      // leaves its pointer null.
      std::vector<const char*> values(params.size(), nullptr);
      for (std::size_t i = 0; i < params.size(); ++i) {
        if (const auto* n = std::get_if<std::int64_t>(&params[i])) text[i] = std::to_string(*n);
        else if (const auto* s = std::get_if<std::string>(&params[i])) text[i] = *s;
        else continue;
        values[i] = text[i].c_str();
      }
      const pqxx::result r = work_->exec_params(std::string(sql), pqxx::prepare::make_dynamic_params(values));
      Rows out;
      out.changed = r.affected_rows();
      for (const auto& row : r) {
        Row values;
        for (const auto& field : row) {
          if (field.is_null()) values.emplace_back(std::nullopt);
          else values.emplace_back(std::string(field.c_str(), field.size()));
        }
        out.rows.push_back(std::move(values));
      }
      return out;
    } catch (const pqxx::unique_violation& e) {
      throw UniqueViolation(e.what());
    } catch (const pqxx::broken_connection& e) {
      lease_.mark_broken();
      throw DbError(std::string("postgres: ") + e.what());
    } catch (const pqxx::sql_error& e) {
      throw DbError(std::string("postgres: ") + e.what());
    }
  }

  void script(std::string_view sql) override {
    try {
      work_->exec(std::string(sql));
    } catch (const pqxx::broken_connection& e) {
      lease_.mark_broken();
      throw DbError(std::string("postgres: ") + e.what());
    } catch (const pqxx::sql_error& e) {
      throw DbError(std::string("postgres: ") + e.what());
    }
  }

  void commit() override {
    try {
      work_->commit();
      // Clearing work_ keeps the destructor from aborting a transaction that has already
      // committed.
      work_.reset();
    } catch (const pqxx::failure& e) {
      // An unknown commit outcome (in_doubt_error) is reported as a failure: the client was
      // never told the write succeeded.
      lease_.mark_broken();
      throw DbError(std::string("postgres: ") + e.what());
    }
  }

 private:
  Pool<pqxx::connection>::Lease lease_;
  std::optional<pqxx::work> work_;
};

// The connection text without its password, for log lines.
std::string without_password(const std::string& conninfo) {
  static const std::regex url_password(R"(://([^:/@]*):[^@/]*@)");
  static const std::regex key_password(R"(password\s*=\s*('[^']*'|\S+))", std::regex::icase);
  return std::regex_replace(std::regex_replace(conninfo, url_password, "://$1:***@"), key_password, "password=***");
}

class PgDriver final : public Driver {
 public:
  PgDriver(std::string conninfo, unsigned connections)
      : conninfo_(std::move(conninfo)), pool_(connections, [c = conninfo_]() -> std::unique_ptr<pqxx::connection> {
          try {
            return std::make_unique<pqxx::connection>(c);
          } catch (const pqxx::failure& e) {
            throw DbError(std::string("postgres: ") + e.what());
          }
        }) {
    // Opens one connection at start, so a bad connection string fails here; the temporary lease
    // returns it to the idle list at once.
    pool_.take();
  }
  Dialect dialect() const override { return Dialect::postgres; }
  // The flag is ignored for PostgreSQL.
  std::unique_ptr<Tx> begin(bool) override { return std::make_unique<PgTx>(pool_.take()); }
  std::string describe() const override { return "postgres:" + without_password(conninfo_); }

 private:
  std::string conninfo_;
  Pool<pqxx::connection> pool_;
};

}  // namespace

std::unique_ptr<Driver> open_postgres(const std::string& conninfo, unsigned connections) {
  return std::make_unique<PgDriver>(conninfo, connections);
}

std::unique_ptr<Driver> open_database(const std::string& spec, unsigned connections) {
  if (spec.starts_with("postgresql://") || spec.starts_with("postgres://")) return open_postgres(spec, connections);
  if (spec.starts_with("pg:")) return open_postgres(spec.substr(3), connections);
  if (spec.starts_with("sqlite:")) return open_sqlite(spec.substr(7), connections);
  return open_sqlite(spec, connections);
}

}  // namespace ovz::vendor
