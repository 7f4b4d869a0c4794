/*
 * Lends connections through Lease objects that hand them back when destroyed. free_slots_ counts
 * connections that may still be created, and idle_ holds returned ones. Together they keep at most
 * size connections leased or idle, opened lazily by make_. take blocks on ready_ until one of the
 * two has something, and put wakes one waiter.
 */
#pragma once
// A fixed set of connections handed out one at a time; a caller waits while all are in use.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ovz::vendor {

template <class Conn>
class Pool {
 public:
  Pool(unsigned size, std::function<std::unique_ptr<Conn>()> make) : make_(std::move(make)), free_slots_(size) {}

  class Lease {
   public:
    Lease(Pool* pool, std::unique_ptr<Conn> conn) : pool_(pool), conn_(std::move(conn)) {}
    // The moved-from lease loses its pool, so only one of the two returns the connection.
    Lease(Lease&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)), conn_(std::move(other.conn_)), broken_(other.broken_) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (pool_) pool_->put(std::move(conn_), broken_);
    }
    Conn& operator*() { return *conn_; }
    Conn* operator->() { return conn_.get(); }
    // A connection that failed is closed instead of going back to the pool.
    void mark_broken() { broken_ = true; }

   private:
    Pool* pool_;
    std::unique_ptr<Conn> conn_;
    bool broken_ = false;
  };

  Lease take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !idle_.empty() || free_slots_ > 0; });
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(conn));
    }
    --free_slots_;
    // The lock is released before make_, so a slow connect does not hold up leases being returned.
    lock.unlock();
    try {
      return Lease(this, make_());
    } catch (...) {
      // A failed make_ gives its slot back, so the pool does not shrink.
      put(nullptr, true);
      throw;
    }
  }

 private:
  void put(std::unique_ptr<Conn> conn, bool broken) {
    {
      const std::lock_guard lock(mutex_);
      if (broken || !conn) ++free_slots_;
      else idle_.push_back(std::move(conn));
    }
    ready_.notify_one();
  }

  std::function<std::unique_ptr<Conn>()> make_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::unique_ptr<Conn>> idle_;
  unsigned free_slots_;
};

}  // namespace ovz::vendor
