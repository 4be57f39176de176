// One connection to a history store, SQLite or PostgreSQL, as the store
// needs it: statements with `?` parameters, every value text or NULL.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace history {

using TValue = std::optional<std::string>;
using TRow = std::vector<TValue>;

// What went wrong, in words for a message (the store's name first).
class TError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Another program held the store's lock for longer than the wait.
class TBusy : public TError {
 public:
  using TError::TError;
};

// A wait for a server cut short by the program's own stop (a signal).
class TInterrupted : public TError {
 public:
  using TError::TError;
};

// Asked every tenth of a second while a server is awaited: true ends the
// wait with TInterrupted, so that a stop signal is never held up by a
// server that does not answer. Async-signal state only; nullptr: none.
void SetWaitInterrupt(bool (*interrupted)());

class TDatabase {
 public:
  virtual ~TDatabase() = default;
  // One statement, each row given to `row` as it is read (the row's
  // storage is reused: copy what must outlive the call). Throws TError.
  virtual void Each(std::string_view sql, const std::vector<TValue>& params,
                    const std::function<void(const TRow&)>& row) = 0;
  // One statement; its rows.
  std::vector<TRow> Query(std::string_view sql, const std::vector<TValue>& params = {}) {
    std::vector<TRow> rows;
    Each(sql, params, [&rows](const TRow& row) { rows.push_back(row); });
    return rows;
  }
  // Starts a transaction that writes (SQLite takes the write lock at once,
  // so two writers wait for each other instead of failing).
  virtual void BeginWrite() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
  // Inside a write transaction: holds off every other writer of the schema
  // until it ends (two stations making the schema of a new server at once).
  virtual void LockSchema() = 0;
  // The schema version the store holds: 0 for an empty store.
  virtual int SchemaVersion() = 0;
  virtual void SetSchemaVersion(int version) = 0;
  // The dialect's text aggregate of distinct values, comma-separated.
  virtual std::string DistinctList(std::string_view expression) const = 0;
  virtual bool IsServer() const = 0;
  // How messages name the store: the path, or the URL without a password.
  virtual const std::string& Name() const = 0;
};

// A postgresql:// or postgres:// URL names a server; anything else a file.
bool IsServerUrl(std::string_view dest);

// Opens the store; a file that does not exist is made when `create`.
// Throws TError with a message that names the store.
std::unique_ptr<TDatabase> OpenSqlite(const std::string& path, bool create);
std::unique_ptr<TDatabase> OpenPostgres(const std::string& url);
std::unique_ptr<TDatabase> Open(const std::string& dest, bool create);
// For reading only: an SQLite file is opened read-only, so that a store
// this user cannot write (another user's, a read-only mount) is read.
std::unique_ptr<TDatabase> OpenSqliteReader(const std::string& path);
std::unique_ptr<TDatabase> OpenReader(const std::string& dest);

// The URL as messages show it: a password replaced by "***", both the
// user:password@ form (any characters, a raw '@' among them) and the
// password= parameter.
std::string UrlWithoutPassword(std::string_view url);
// One argument of a command line with a postgresql:// or postgres:// URL
// in it so masked.
std::string TextWithoutPasswords(std::string_view text);

}  // namespace history
