// The SQLite backend: a file on the station, WAL journal, a busy timeout so
// that two checks writing to one file wait for each other.
#include <sqlite3.h>

#include <sys/stat.h>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Database.h"
#include "ShellQuoted.h"

namespace history {

namespace {

// Long enough for another check's end transaction on a loaded machine;
// short enough that a store locked for good fails the start soon.
constexpr int BusyTimeoutMs = 5000;

class TSqlite final : public TDatabase {
 public:
  // `reader`: opened to read only, as `uri` (a file: URI) names it.
  TSqlite(const std::string& path, bool create, const std::string* uri = nullptr)
      : name_(acquisition::ShellQuoted(path)) {
    if (!create) {
      struct stat st {};
      if (stat(path.c_str(), &st) != 0) {
        throw TError(name_ + ": " + std::strerror(errno));
      }
    }
    const int flags = (uri != nullptr ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                                      : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0)) |
                      SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(uri != nullptr ? uri->c_str() : path.c_str(), &db_, flags, nullptr) !=
        SQLITE_OK) {
      const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw TError(name_ + ": " + message);
    }
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    // A constructor that throws runs no destructor: the file is closed here
    // on every way out.
    try {
      // The first read of the file: "file is not a database" here.
      if (uri != nullptr) {
        Query("PRAGMA schema_version", {});
      } else {
        Query("PRAGMA journal_mode=WAL", {});
        Query("PRAGMA foreign_keys=ON", {});
        Query("PRAGMA synchronous=NORMAL", {});
      }
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }
  ~TSqlite() override { sqlite3_close(db_); }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;

  void Each(std::string_view sql, const std::vector<TValue>& params,
            const std::function<void(const TRow&)>& each) override {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK) {
      Fail();
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(statement, sqlite3_finalize);
    for (size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      const int rc = params[i]
                         ? sqlite3_bind_text(statement, at, params[i]->data(),
                                             static_cast<int>(params[i]->size()), SQLITE_TRANSIENT)
                         : sqlite3_bind_null(statement, at);
      if (rc != SQLITE_OK) {
        Fail();
      }
    }
    TRow row(static_cast<size_t>(sqlite3_column_count(statement)));
    for (;;) {
      const int rc = sqlite3_step(statement);
      if (rc == SQLITE_DONE) {
        return;
      }
      if (rc != SQLITE_ROW) {
        Fail();
      }
      for (size_t c = 0; c < row.size(); ++c) {
        const int column = static_cast<int>(c);
        const int type = sqlite3_column_type(statement, column);
        if (type == SQLITE_NULL) {
          row[c].reset();
          continue;
        }
        // Numbers written here: SQLite's own text of a REAL goes through its
        // printf, the most of a large read's time.
        char number[32];
        std::string_view text;
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
          const std::to_chars_result written =
              type == SQLITE_INTEGER
                  ? std::to_chars(number, number + sizeof number,
                                  static_cast<int64_t>(sqlite3_column_int64(statement, column)))
                  : std::to_chars(number, number + sizeof number,
                                  sqlite3_column_double(statement, column));
          text = std::string_view(number, static_cast<size_t>(written.ptr - number));
        } else {
          text = std::string_view(
              reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
              static_cast<size_t>(sqlite3_column_bytes(statement, column)));
        }
        if (row[c]) {
          row[c]->assign(text);
        } else {
          row[c].emplace(text);
        }
      }
      each(row);
    }
  }

  void BeginWrite() override { Query("BEGIN IMMEDIATE", {}); }
  void Commit() override { Query("COMMIT", {}); }
  // BEGIN IMMEDIATE took the file's one write lock already.
  void LockSchema() override {}
  void Rollback() noexcept override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

  int SchemaVersion() override {
    return std::stoi(Query("PRAGMA user_version", {}).at(0).at(0).value());
  }
  void SetSchemaVersion(int version) override {
    Query("PRAGMA user_version=" + std::to_string(version), {});
  }
  std::string DistinctList(std::string_view expression) const override {
    return "group_concat(DISTINCT " + std::string(expression) + ")";
  }
  bool IsServer() const override { return false; }
  const std::string& Name() const override { return name_; }

 private:
  [[noreturn]] void Fail() {
    const int code = sqlite3_extended_errcode(db_);
    std::string message = sqlite3_errmsg(db_);
    if ((code & 0xFF) == SQLITE_BUSY) {
      message +=
          " (another program holds it longer than " + std::to_string(BusyTimeoutMs / 1000) + " s)";
      throw TBusy(name_ + ": " + message);
    }
    throw TError(name_ + ": " + message);
  }

  sqlite3* db_ = nullptr;
  std::string name_;
};

}  // namespace

std::unique_ptr<TDatabase> OpenSqlite(const std::string& path, bool create) {
  return std::make_unique<TSqlite>(path, create);
}

std::unique_ptr<TDatabase> OpenSqliteReader(const std::string& path) {
  // A file: URI, its path percent-encoded where a URI would read it.
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#' || static_cast<unsigned char>(c) < 0x20) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      uri += hex;
    } else {
      uri += c;
    }
  }
  try {
    const std::string readOnly = uri + "?mode=ro";
    return std::make_unique<TSqlite>(path, false, &readOnly);
  } catch (const TError&) {
    // A WAL store in a folder this user cannot write (another user's, a
    // read-only mount) has no shared memory file to take: read as a file
    // that does not change. A real fault fails again here.
    const std::string immutable = uri + "?immutable=1";
    return std::make_unique<TSqlite>(path, false, &immutable);
  }
}

}  // namespace history
