// The PostgreSQL backend: a lab's server, many stations writing at once.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "Database.h"

namespace history {

namespace {

// A server that does not answer fails the start in this time, not the
// system's TCP timeout; one that stops answering later costs a statement
// this long at most, then the run goes to the spool.
constexpr int ConnectSeconds = 5;
constexpr int AnswerSeconds = 10;
// How often a wait asks whether the program was told to stop.
constexpr int WaitSliceMs = 100;

// The server ends a statement, or a transaction its client left idle, on its
// own side too: a check frozen or cut off holds no lock for long.
constexpr const char* SessionLimits =
    "SET statement_timeout = '8s'; SET idle_in_transaction_session_timeout = '30s';"
    " SET client_min_messages = warning";

std::atomic<bool (*)()> gInterrupted{nullptr};

using TClock = std::chrono::steady_clock;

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

// The URL as libpq reads it: libpq ends the credentials at the first '@' or
// '/', so those in the password are sent percent-encoded (else the
// password's tail became the host, in every message). The credentials end
// at the last '@' before any query.
std::string ConnectUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t first = url.find('@');
  if (scheme == std::string::npos || first == std::string::npos) {
    return url;
  }
  const size_t last = url.rfind('@', url.find('?', first));
  const size_t colon = url.find(':', scheme + 3);
  const size_t slash = url.find('/', scheme + 3);
  if ((last == first && slash > first) || colon == std::string::npos || colon > first) {
    return url;
  }
  std::string out = url.substr(0, colon + 1);
  for (size_t i = colon + 1; i < last; ++i) {
    out += url[i] == '@'   ? std::string("%40")
           : url[i] == '/' ? std::string("%2F")
                           : std::string(1, url[i]);
  }
  return out + url.substr(last);
}

class TPostgres final : public TDatabase {
 public:
  explicit TPostgres(const std::string& url) : name_(UrlWithoutPassword(url)) {
    // Before the URL: what the URL itself sets wins. Keepalives find a
    // server host that went away under an idle connection.
    const char* keywords[] = {
        "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
        "keepalives_count", "application_name", "dbname",          nullptr};
    const std::string timeout = std::to_string(ConnectSeconds);
    const std::string connect = ConnectUrl(url);
    const char* values[] = {timeout.c_str(), "1",    "10", "5", "3", "fifo-depth",
                            connect.c_str(), nullptr};
    connection_ = PQconnectStartParams(keywords, values, 1);
    // A constructor that throws runs no destructor: the connection is
    // closed here on every way out.
    try {
      if (connection_ == nullptr || PQstatus(connection_) == CONNECTION_BAD) {
        Fail();
      }
      const TClock::time_point deadline = TClock::now() + std::chrono::seconds(ConnectSeconds);
      for (PostgresPollingStatusType state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;
           state = PQconnectPoll(connection_)) {
        if (state == PGRES_POLLING_FAILED) {
          Fail();
        }
        Wait(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, "no connection");
      }
      if (PQsetnonblocking(connection_, 1) != 0) {
        Fail();
      }
      Query(SessionLimits, {});
    } catch (...) {
      Drop();
      throw;
    }
  }
  ~TPostgres() override { Drop(); }
  TPostgres(const TPostgres&) = delete;
  TPostgres& operator=(const TPostgres&) = delete;

  void Each(std::string_view sql, const std::vector<TValue>& params,
            const std::function<void(const TRow&)>& each) override {
    if (connection_ == nullptr) {
      throw TError(name_ + ": the connection was given up: " + lost_);
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const TValue& p : params) {
      values.push_back(p ? p->c_str() : nullptr);
    }
    // A statement with parameters is one statement; the session's settings
    // go as plain text, several at once.
    const bool sent =
        params.empty() && sql.find(';') != std::string_view::npos
            ? PQsendQuery(connection_, std::string(sql).c_str()) != 0
            : PQsendQueryParams(connection_, Numbered(sql).c_str(), static_cast<int>(values.size()),
                                nullptr, values.data(), nullptr, nullptr, 0) != 0;
    if (!sent) {
      Fail();
    }
    // Row by row: a large answer is never held whole.
    PQsetSingleRowMode(connection_);
    TClock::time_point deadline = TClock::now() + std::chrono::seconds(AnswerSeconds);
    for (int flushed = PQflush(connection_); flushed != 0; flushed = PQflush(connection_)) {
      if (flushed < 0) {
        Fail();
      }
      Wait(POLLOUT | POLLIN, deadline, "no answer");
      if (PQconsumeInput(connection_) == 0) {
        Fail();
      }
    }
    std::optional<std::string> error;
    TRow row;
    for (;;) {
      while (PQisBusy(connection_) != 0) {
        Wait(POLLIN, deadline, "no answer");
        if (PQconsumeInput(connection_) == 0) {
          Fail();
        }
      }
      std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQgetResult(connection_), PQclear);
      if (result == nullptr) {
        break;
      }
      // Each row that arrives gives the next one the whole time again.
      deadline = TClock::now() + std::chrono::seconds(AnswerSeconds);
      const ExecStatusType status = PQresultStatus(result.get());
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE) {
        error = error ? *error : Message(PQresultErrorMessage(result.get()));
        continue;
      }
      if (error) {
        continue;  // the rest of an answer already failed: read, not given
      }
      const int count = PQntuples(result.get());
      const int columns = PQnfields(result.get());
      row.resize(static_cast<size_t>(columns));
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
    if (error) {
      throw TError(name_ + ": " + *error);
    }
  }

  void BeginWrite() override { Query("BEGIN", {}); }
  void Commit() override { Query("COMMIT", {}); }
  void LockSchema() override {
    Query("SELECT pg_advisory_xact_lock(?)", {std::to_string(SchemaLock)});
  }
  void Rollback() noexcept override {
    // Bounded as every statement; a connection given up rolls back on the
    // server's side when it sees the socket closed.
    try {
      Query("ROLLBACK", {});
    } catch (const TError&) {
      Drop();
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
  static std::string Message(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    return message;
  }

  [[noreturn]] void Fail() {
    const std::string message =
        connection_ != nullptr ? Message(PQerrorMessage(connection_)) : "out of memory";
    throw TError(name_ + ": " + message);
  }

  void Drop() noexcept {
    PQfinish(connection_);
    connection_ = nullptr;
  }

  // Until the socket is ready for `events`, the deadline passes (the
  // connection is then given up) or the program is told to stop.
  void Wait(short events, TClock::time_point deadline, const char* what) {
    for (;;) {
      if (const auto interrupted = gInterrupted.load(); interrupted != nullptr && interrupted()) {
        Drop();
        lost_ = "stopped while waiting for the server";
        throw TInterrupted(name_ + ": " + lost_);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
      if (left <= 0) {
        Drop();
        lost_ = std::string(what) + " in " +
                std::to_string(what == std::string_view("no connection") ? ConnectSeconds
                                                                         : AnswerSeconds) +
                " s";
        throw TError(name_ + ": " + lost_ + "; the connection is given up");
      }
      pollfd fd{PQsocket(connection_), events, 0};
      const int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(left, WaitSliceMs)));
      if (ready > 0) {
        return;
      }
      if (ready < 0 && errno != EINTR) {
        Drop();
        throw TError(name_ + ": " + std::strerror(errno));
      }
    }
  }

  PGconn* connection_ = nullptr;
  std::string name_;
  std::string lost_ = "the connection failed";  // why the connection was given up
};

}  // namespace

void SetWaitInterrupt(bool (*interrupted)()) {
  gInterrupted.store(interrupted);
}

std::unique_ptr<TDatabase> OpenPostgres(const std::string& url) {
  return std::make_unique<TPostgres>(url);
}

bool IsServerUrl(std::string_view dest) {
  return dest.starts_with("postgresql://") || dest.starts_with("postgres://");
}

std::unique_ptr<TDatabase> Open(const std::string& dest, bool create) {
  return IsServerUrl(dest) ? OpenPostgres(dest) : OpenSqlite(dest, create);
}

std::unique_ptr<TDatabase> OpenReader(const std::string& dest) {
  return IsServerUrl(dest) ? OpenPostgres(dest) : OpenSqliteReader(dest);
}

std::string UrlWithoutPassword(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) {
    return std::string(url);
  }
  std::string out(url);
  // The parameter first: its value may hold an '@' too.
  for (size_t key = out.find("password=", scheme); key != std::string::npos;
       key = out.find("password=", key + 1)) {
    if (out[key - 1] != '?' && out[key - 1] != '&') {
      continue;
    }
    const size_t value = key + std::string_view("password=").size();
    const size_t next = out.find('&', value);
    out.replace(value, (next == std::string::npos ? out.size() : next) - value, "***");
  }
  // The last '@': a password may hold a raw one (or '/', '?'), and hiding
  // too much of a URL costs a message less than showing a password's tail.
  const size_t at = out.rfind('@');
  const size_t colon = out.find(':', scheme + 3);
  if (at != std::string::npos && at > scheme && colon != std::string::npos && colon < at) {
    out.replace(colon + 1, at - colon - 1, "***");
  }
  return out;
}

std::string TextWithoutPasswords(std::string_view text) {
  // One argument: the URL runs to its end, whatever its password holds.
  size_t url = std::string_view::npos;
  for (const std::string_view scheme : {"postgresql://", "postgres://"}) {
    url = std::min(url, text.find(scheme));
  }
  if (url == std::string_view::npos) {
    return std::string(text);
  }
  return std::string(text.substr(0, url)) + UrlWithoutPassword(text.substr(url));
}

}  // namespace history
