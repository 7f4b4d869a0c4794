// SQLite: one database file in write-ahead-log mode. Readers run beside the one writer; a write
// transaction takes the write lock when it begins, and commits are flushed to disk before they
// are acknowledged (synchronous=FULL).
#include <sqlite3.h>

#include <string>
#include <unordered_map>

#include "db.h"
#include "pool.h"

namespace ovz::vendor {
namespace {

// "$3" → "?3": SQLite's numbered placeholders keep their number wherever they appear.
std::string sqlite_placeholders(std::string_view sql) {
  // Only the text handed to SQLite is rewritten; prepared keys its cache by the caller's original
  // text. A repeated placeholder such as "$1 OR $1" becomes "?1 OR ?1", and both positions bind
  // the first parameter.
  std::string out(sql);
  for (char& c : out)
    if (c == '$') c = '?';
  return out;
}

// One SQLite handle plus its prepared statements, cached by SQL text. Copying is deleted because
// the destructor finalizes every cached statement and closes the handle.
class Connection {
 public:
  explicit Connection(const std::string& path) {
    // SQLITE_OPEN_NOMUTEX opens the handle in multi-thread mode, in which SQLite does not
    // serialize calls made on this one handle.
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // sqlite3_open_v2 can hand back a handle even when it fails; that handle carries the
      // detailed message and still has to be closed. Without a handle, only the result code can be
      // turned into text.
      const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw DbError("cannot open " + path + ": " + why);
    }
    // A statement that meets another connection's lock retries for up to 10 000 ms before failing
    // as busy.
    sqlite3_busy_timeout(db_, 10000);
    script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
  }
  ~Connection() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void script(std::string_view sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string why = err ? err : "unknown error";
      sqlite3_free(err);
      throw DbError("sqlite: " + why);
    }
  }

  // Parameters bind by position, so params[0] fills ?1. Each value binds as an int64, as text that
  // SQLite copies (SQLITE_TRANSIENT), or as NULL for any other alternative.
  Rows exec(std::string_view sql, std::span<const Value> params) {
    sqlite3_stmt* stmt = prepared(sql);
    // A cached statement may still hold the state and bindings of its last run, so both are
    // cleared before binding.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      if (const auto* n = std::get_if<std::int64_t>(&params[i])) sqlite3_bind_int64(stmt, at, *n);
      else if (const auto* s = std::get_if<std::string>(&params[i])) sqlite3_bind_text(stmt, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      else sqlite3_bind_null(stmt, at);
    }
    Rows out;
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        const int ext = sqlite3_extended_errcode(db_);
        const std::string why = sqlite3_errmsg(db_);
        sqlite3_reset(stmt);
        // Unique and primary-key violations get their own exception type, so callers can tell a
        // duplicate key from any other failure. The statement is reset first, so the cached
        // statement stays reusable.
        if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) throw UniqueViolation(why);
        throw DbError("sqlite: " + why);
      }
      Row row;
      const int n = sqlite3_column_count(stmt);
      for (int c = 0; c < n; ++c) {
        // Each non-NULL value is read back as text, whatever its stored type: an integer 42
        // arrives as "42". Its length comes from sqlite3_column_bytes, not from a terminator.
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      out.rows.push_back(std::move(row));
    }
    // Row count as reported by sqlite3_changes64 on this handle.
    out.changed = sqlite3_changes64(db_);
    sqlite3_reset(stmt);
    return out;
  }

 private:
  // On a miss the statement is prepared once and kept until the Connection is destroyed.
  // SQLITE_PREPARE_PERSISTENT tells SQLite it will be reused many times.
  sqlite3_stmt* prepared(std::string_view sql) {
    auto found = statements_.find(std::string(sql));
    if (found != statements_.end()) return found->second;
    const std::string text = sqlite_placeholders(sql);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
      throw DbError(std::string("sqlite: ") + sqlite3_errmsg(db_));
    statements_.emplace(std::string(sql), stmt);
    return stmt;
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// Holds one pooled connection for its whole life. A write transaction opens with BEGIN IMMEDIATE,
// so it takes the write lock at the start and cannot fail partway while upgrading from a read
// lock. A plain BEGIN defers locking until the first statement.
class SqliteTx final : public Tx {
 public:
  SqliteTx(Pool<Connection>::Lease lease, bool write) : lease_(std::move(lease)) {
    lease_->script(write ? "BEGIN IMMEDIATE" : "BEGIN");
  }
  // A transaction that was never committed is rolled back here. If the rollback throws, the lease
  // is marked broken instead of the exception leaving a destructor.
  ~SqliteTx() override {
    if (open_) {
      try {
        lease_->script("ROLLBACK");
      } catch (...) {
        lease_.mark_broken();
      }
    }
  }
  Rows exec(std::string_view sql, std::span<const Value> params) override { return lease_->exec(sql, params); }
  void script(std::string_view sql) override { lease_->script(sql); }
  // If COMMIT throws, open_ stays true and the destructor rolls back.
  void commit() override {
    lease_->script("COMMIT");
    open_ = false;
  }

 private:
  Pool<Connection>::Lease lease_;
  bool open_ = true;
};

class SqliteDriver final : public Driver {
 public:
  // The factory lambda copies path_ and not the constructor parameter, which has already been
  // moved from. path_ is declared before pool_, so it is initialized first.
  SqliteDriver(std::string path, unsigned connections)
      : path_(std::move(path)), pool_(connections, [p = path_] { return std::make_unique<Connection>(p); }) {
    // The lease is dropped at once; the point is only that the first connection opens now.
    pool_.take();  // opens the file now, so a bad path fails at start
  }
  Dialect dialect() const override { return Dialect::sqlite; }
  // Each transaction takes its own lease from the pool and keeps it until the SqliteTx is
  // destroyed.
  std::unique_ptr<Tx> begin(bool write) override { return std::make_unique<SqliteTx>(pool_.take(), write); }
  std::string describe() const override { return "sqlite:" + path_; }

 private:
  std::string path_;
  Pool<Connection> pool_;
};

}  // namespace

std::unique_ptr<Driver> open_sqlite(const std::string& path, unsigned connections) {
  return std::make_unique<SqliteDriver>(path, connections);
}

}  // namespace ovz::vendor
