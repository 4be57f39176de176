#include "Metrics.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "AtomicFile.h"
#include "Clock.h"
#include "DataChecks.h"
#include "QuotedName.h"
#include "RunFiles.h"
#include "TextCodec.h"

namespace cli {

namespace {

// civetweb's feature bit for IPv6 (mg_check_feature).
constexpr unsigned CivetwebIpv6 = 8;

std::string AddressText(const TListenAddress& address) {
  const std::string port = std::to_string(address.port);
  return address.ipv6 ? "[" + address.host + "]:" + port : address.host + ":" + port;
}

// Why the address cannot be bound, as the system says it: the HTTP server
// reports only that it could not start.
std::string BindError(const TListenAddress& address) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(address.port);
    inet_pton(AF_INET6, address.host.c_str(), &in6->sin6_addr);
    length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(address.port);
    inet_pton(AF_INET, address.host.c_str(), &in4->sin_addr);
    length = sizeof *in4;
  }
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return std::strerror(errno);
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&storage), length);
  const int error = errno;
  close(fd);
  return bound != 0 ? std::strerror(error) : "the HTTP server could not start";
}

// Nanoseconds since the epoch as seconds, the whole ones kept exact.
double EpochSeconds(int64_t ns) {
  constexpr int64_t PerSecond = 1'000'000'000;
  const int64_t whole = ns / PerSecond;  // integral on purpose: the fraction follows
  return static_cast<double>(whole) + static_cast<double>(ns % PerSecond) / 1e9;
}

// GET /metrics; civetweb answers 404 to every other path itself.
int ServeMetrics(mg_connection* connection, void* metrics) {
  const mg_request_info* request = mg_get_request_info(connection);
  const bool head = std::strcmp(request->request_method, "HEAD") == 0;
  if (!head && std::strcmp(request->request_method, "GET") != 0) {
    mg_send_http_error(connection, 405, "%s", "Only GET and HEAD are served.\n");
    return 405;
  }
  // The text goes after room for the header, which is written in front of
  // it once its length is known: both leave in one write, nothing moved.
  constexpr size_t HeaderRoom = 160;
  std::string answer(HeaderRoom, ' ');
  static_cast<const TMetrics*>(metrics)->AppendText(answer);
  const size_t length = answer.size() - HeaderRoom;
  // A scraper that keeps its connection, as Prometheus does, saves a new
  // TCP connection a scrape. civetweb keeps it as HTTP says: on HTTP/1.1
  // unless the request's Connection header leaves out keep-alive, on
  // HTTP/1.0 only if it names it; the answer tells the client the same.
  const char* asked = mg_get_header(connection, "Connection");
  const bool http11 =
      request->http_version != nullptr && std::strcmp(request->http_version, "1.1") == 0;
  const bool kept = asked != nullptr ? strcasestr(asked, "keep-alive") != nullptr : http11;
  const char* told = !kept ? "Connection: close\r\n" : http11 ? "" : "Connection: keep-alive\r\n";
  std::array<char, HeaderRoom> header{};
  const auto written = fmt::format_to_n(header.data(), header.size(),
                                        "HTTP/1.1 200 OK\r\n"
                                        "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                                        "Content-Length: {}\r\n"
                                        "{}\r\n",
                                        length, told);
  const size_t headerSize = std::min(written.size, header.size());
  const size_t start = HeaderRoom - headerSize;
  std::copy_n(header.data(), headerSize, answer.begin() + static_cast<std::ptrdiff_t>(start));
  mg_write(connection, answer.data() + start, headerSize + (head ? 0 : length));
  return 200;
}

// Nothing of civetweb's own logging reaches the run's output.
int QuietLog(const mg_connection*, const char*) {
  return 1;
}

}  // namespace

TParsedAddress ParseListenAddress(std::string_view text) {
  TParsedAddress parsed;
  const auto fail = [&](const std::string& why) {
    parsed.error = "invalid address " + common::QuotedName(text) + " for --metrics-listen: " + why;
    return parsed;
  };
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return fail("expected ADDRESS:PORT");
  }
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  const bool ipv6 = host.starts_with('[');
  if (ipv6) {
    if (host.size() < 2 || !host.ends_with(']')) {
      return fail("expected [IPV6-ADDRESS]:PORT");
    }
    host = host.substr(1, host.size() - 2);
  }
  const bool digits =
      !port.empty() && port.size() <= 5 &&
      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  const int64_t number = digits ? std::stoll(std::string(port)) : 0;
  if (number < 1 || number > UINT16_MAX) {
    return fail("the port must be a number from 1 to 65535");
  }
  in6_addr binary{};
  const std::string hostText(host);
  if (inet_pton(ipv6 ? AF_INET6 : AF_INET, hostText.c_str(), &binary) != 1) {
    return fail(ipv6 ? "not a numeric IPv6 address"
                     : "not a numeric IPv4 address (an IPv6 address goes in brackets)");
  }
  parsed.address = {hostText, static_cast<uint16_t>(number), ipv6};
  return parsed;
}

struct TMetrics::TServer {
  mg_context* context = nullptr;
  ~TServer() {
    if (context != nullptr) {
      mg_stop(context);
    }
  }
};

TMetrics::TMetrics() : TMetrics(TMetricsIdentity{HostName(), {}, {}}) {}

TMetrics::TMetrics(TMetricsIdentity identity) : identity_(std::move(identity)) {}

TMetrics::~TMetrics() {
  server_.reset();
}

std::optional<std::string> TMetrics::Listen(const TListenAddress& address) {
  const std::string where = AddressText(address);
  if (address.ipv6 && mg_check_feature(CivetwebIpv6) == 0) {
    return "cannot listen on " + where + ": this build's HTTP server has no IPv6";
  }
  const std::string workers = std::to_string(MetricsWorkers);
  const std::string timeout = std::to_string(MetricsRequestTimeoutMs);
  const std::string keepAlive = std::to_string(MetricsKeepAliveMs);
  const char* options[] = {"listening_ports",
                           where.c_str(),
                           "num_threads",
                           workers.c_str(),
                           "request_timeout_ms",
                           timeout.c_str(),
                           "enable_keep_alive",
                           "yes",
                           "keep_alive_timeout_ms",
                           keepAlive.c_str(),
                           nullptr};
  mg_callbacks callbacks{};
  callbacks.log_message = QuietLog;
  // The server's threads take the signal mask of the thread that starts
  // them: with every signal blocked there, SIGINT and SIGTERM reach the run
  // thread and end its sleep at once. A reader that has gone is a write
  // error, not a SIGPIPE, on any thread.
  signal(SIGPIPE, SIG_IGN);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  mg_init_library(0);
  auto server = std::make_unique<TServer>();
  server->context = mg_start(&callbacks, nullptr, options);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (server->context == nullptr) {
    return "cannot listen on " + where + ": " + BindError(address);
  }
  mg_set_request_handler(server->context, "/metrics", ServeMetrics, this);
  server_ = std::move(server);
  return std::nullopt;
}

void TMetrics::Start(const TRunRecord& run) {
  // A station file's names win over the host name (BoardIdentity.h).
  std::map<int32_t, std::string> serials = identity_.serials;
  for (const TBoardRecord& board : run.boards) {
    if (board.serial) {
      serials[board.index] = *board.serial;
    }
  }
  auto labels = std::make_shared<const TMetricsLabels>(MakeLabels(
      run, run.station.value_or(identity_.station), serials,
      identity_.libraryKind.empty() ? std::string(LibraryKindText(run)) : identity_.libraryKind));
  {
    const std::lock_guard lock(mutex_);
    labels_ = std::move(labels);
    figures_ = {};
    figures_.boards.resize(run.boards.size());
  }
  for (size_t b = 0; b < run.boards.size(); ++b) {
    Sync(b, run.boards[b], run);
  }
}

// The board's figures into the snapshot; the data faults and the state are
// worked out before the lock is taken.
void TMetrics::Sync(size_t position, const TBoardRecord& board, const TRunRecord& run) {
  const std::vector<std::string_view> faults = DataFaults(board);
  TBoardFigures figures{board.cycles,
                        board.wrongCount,
                        board.shortfalls,
                        board.excesses,
                        board.rangeErrors,
                        0,
                        static_cast<uint8_t>(BoardState(board, run)),
                        BoardFailed(board),
                        static_cast<double>(board.data.cycleTimes.MaxUs()) / 1e6};
  const std::lock_guard lock(mutex_);
  for (const std::string_view fault : faults) {
    const std::string kind = LabelValue(fault);
    auto known = std::find(figures_.kinds.begin(), figures_.kinds.end(), kind);
    if (known == figures_.kinds.end() && figures_.kinds.size() < 32) {
      figures_.kinds.push_back(kind);
      known = figures_.kinds.end() - 1;
    }
    if (known != figures_.kinds.end()) {
      figures.faults |= 1U << (known - figures_.kinds.begin());
    }
  }
  if (position < figures_.boards.size()) {
    figures_.boards[position] = figures;
  }
  figures_.skipped = run.skippedBoundaries;
}

void TMetrics::CycleDone(const TRunRecord& soFar, const TCycleReport& cycle) {
  if (cycle.position >= soFar.boards.size()) {
    return;
  }
  Sync(cycle.position, soFar.boards[cycle.position], soFar);
  const double seconds = NsToSeconds(cycle.durationNs);
  const std::lock_guard lock(mutex_);
  const auto* bucket = std::lower_bound(CycleBuckets.begin(), CycleBuckets.end(), seconds);
  if (bucket != CycleBuckets.end()) {
    ++figures_.buckets[static_cast<size_t>(bucket - CycleBuckets.begin())];
  }
  ++figures_.cycles;
  figures_.cycleSeconds += seconds;
  if (cycle.position + 1 == figures_.boards.size()) {
    figures_.lastRoundSeconds = EpochSeconds(cycle.startUtcNs + cycle.durationNs);
  }
}

void TMetrics::Update(const TRunRecord& soFar, bool ended) {
  if (labels_ == nullptr) {
    return;  // not started
  }
  for (size_t b = 0; b < soFar.boards.size(); ++b) {
    Sync(b, soFar.boards[b], soFar);
  }
  if (ended) {
    const std::lock_guard lock(mutex_);
    figures_.running = false;
  }
}

std::string TMetrics::Text() const {
  std::string text;
  AppendText(text);
  return text;
}

void TMetrics::AppendText(std::string& text) const {
  std::shared_ptr<const TMetricsLabels> labels;
  TMetricsFigures figures;
  {
    const std::lock_guard lock(mutex_);
    if (labels_ == nullptr) {
      return;
    }
    labels = labels_;
    figures = figures_;
  }
  AppendExpositionText(text, *labels, figures);
}

void TMetricsOutput::RunStarted(const TRunRecord& run) {
  metrics_.Start(run);
  // First, so that a folder that takes no file leaves the other records
  // untouched: the run is refused.
  if (file_) {
    Fail(file_->WriteNow(FileText()));
  }
  if (!fileFailed_) {
    next_.RunStarted(run);
  }
}

void TMetricsOutput::CycleDone(const TRunRecord& soFar, const TCycleReport& cycle,
                               int64_t elapsedNs) {
  metrics_.CycleDone(soFar, cycle);
  next_.CycleDone(soFar, cycle, elapsedNs);
  Due(elapsedNs);
}

void TMetricsOutput::Waiting(const TRunRecord& soFar, int64_t elapsedNs) {
  metrics_.Update(soFar, false);
  next_.Waiting(soFar, elapsedNs);
  Due(elapsedNs);
}

void TMetricsOutput::RunEnded(const TRunRecord& run) {
  metrics_.Update(run, true);
  if (file_) {
    Fail(file_->TakeError());
    Fail(file_->WriteNow(FileText()));
  }
}

void TMetricsOutput::Due(int64_t elapsedNs) {
  if (!file_) {
    return;
  }
  Fail(file_->TakeError());
  if (!fileFailed_ && fileEvery_.Due(elapsedNs)) {
    file_->WriteSoon(FileText());
  }
}

void TMetricsOutput::Fail(std::optional<std::string> error) {
  if (error && !fileFailed_) {
    fileFailed_ = true;
    fail_(*error);
  }
}

}  // namespace cli
