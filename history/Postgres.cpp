// The PostgreSQL backend: a lab's server, many stations writing at once.
#include <libpq-fe.h>

#include <cstdint>

#include "Database.h"

namespace history {

namespace {

// A server that does not answer fails the start in this time, not the
// system's TCP timeout.
constexpr const char* ConnectTimeout = "connect_timeout=5";

std::string WithTimeout(const std::string& url) {
  if (url.find("connect_timeout=") != std::string::npos) {
    return url;
  }
  return url + (url.find('?') == std::string::npos ? "?" : "&") + ConnectTimeout;
}

// The advisory lock of the schema's creation and upgrades: any fixed key
// no other program on the server uses.
constexpr int64_t SchemaLock = 0x46494630;  // "FIF0"

// `?` to `$1`, `$2`, ...: the store's statements hold no `?` in literals.
std::string Numbered(std::string_view sql) {
  std::string out;
  int n = 0;
  for (const char c : sql) {
    if (c == '?') {
      out += "$" + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

class TPostgres final : public TDatabase {
 public:
  explicit TPostgres(const std::string& url) : name_(UrlWithoutPassword(url)) {
    connection_ = PQconnectdb(WithTimeout(url).c_str());
    // A constructor that throws runs no destructor: the connection is
    // closed here on every way out.
    try {
      if (connection_ == nullptr || PQstatus(connection_) != CONNECTION_OK) {
        Fail();
      }
      Query("SET client_min_messages = warning", {});
    } catch (...) {
      PQfinish(connection_);
      throw;
    }
  }
  ~TPostgres() override { PQfinish(connection_); }
  TPostgres(const TPostgres&) = delete;
  TPostgres& operator=(const TPostgres&) = delete;

  void Each(std::string_view sql, const std::vector<TValue>& params,
            const std::function<void(const TRow&)>& each) override {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const TValue& p : params) {
      values.push_back(p ? p->c_str() : nullptr);
    }
    std::unique_ptr<PGresult, void (*)(PGresult*)> result(
        PQexecParams(connection_, Numbered(sql).c_str(), static_cast<int>(values.size()), nullptr,
                     values.data(), nullptr, nullptr, 0),
        PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      Fail();
    }
    const int count = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    TRow row(static_cast<size_t>(columns));
    for (int r = 0; r < count; ++r) {
      for (int c = 0; c < columns; ++c) {
        auto& value = row[static_cast<size_t>(c)];
        if (PQgetisnull(result.get(), r, c) != 0) {
          value.reset();
        } else {
          value = std::string(PQgetvalue(result.get(), r, c),
                              static_cast<size_t>(PQgetlength(result.get(), r, c)));
        }
      }
      each(row);
    }
  }

  void BeginWrite() override { Query("BEGIN", {}); }
  void Commit() override { Query("COMMIT", {}); }
  void LockSchema() override {
    Query("SELECT pg_advisory_xact_lock(?)", {std::to_string(SchemaLock)});
  }
  void Rollback() noexcept override {
    if (PQstatus(connection_) == CONNECTION_OK) {
      PQclear(PQexec(connection_, "ROLLBACK"));
    }
  }

  int SchemaVersion() override {
    // pg_class read as a table, in the statement's snapshot: to_regclass's
    // catalog cache would not yet see a schema another check just made.
    const auto exists = Query(
        "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n"
        " ON n.oid = c.relnamespace WHERE c.relname = 'fifo_depth_schema'"
        " AND n.nspname = current_schema()",
        {});
    if (exists.at(0).at(0) == "0") {
      return 0;
    }
    const auto rows = Query("SELECT max(version) FROM fifo_depth_schema", {});
    return rows.at(0).at(0) ? std::stoi(*rows.at(0).at(0)) : 0;
  }
  void SetSchemaVersion(int version) override {
    Query("CREATE TABLE IF NOT EXISTS fifo_depth_schema (version INTEGER NOT NULL)", {});
    Query("DELETE FROM fifo_depth_schema", {});
    Query("INSERT INTO fifo_depth_schema (version) VALUES (?)", {std::to_string(version)});
  }
  std::string DistinctList(std::string_view expression) const override {
    return "string_agg(DISTINCT " + std::string(expression) + ", ',')";
  }
  bool IsServer() const override { return true; }
  const std::string& Name() const override { return name_; }

 private:
  [[noreturn]] void Fail() {
    std::string message = connection_ != nullptr ? PQerrorMessage(connection_) : "out of memory";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    throw TError(name_ + ": " + message);
  }

  PGconn* connection_ = nullptr;
  std::string name_;
};

}  // namespace

std::unique_ptr<TDatabase> OpenPostgres(const std::string& url) {
  return std::make_unique<TPostgres>(url);
}

bool IsServerUrl(std::string_view dest) {
  return dest.starts_with("postgresql://") || dest.starts_with("postgres://");
}

std::unique_ptr<TDatabase> Open(const std::string& dest, bool create) {
  return IsServerUrl(dest) ? OpenPostgres(dest) : OpenSqlite(dest, create);
}

std::string UrlWithoutPassword(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t at = url.find('@');
  if (scheme == std::string_view::npos || at == std::string_view::npos) {
    return std::string(url);
  }
  const size_t colon = url.find(':', scheme + 3);
  if (colon == std::string_view::npos || colon > at) {
    return std::string(url);
  }
  return std::string(url.substr(0, colon + 1)) + "***" + std::string(url.substr(at));
}

}  // namespace history
