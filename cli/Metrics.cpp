#include "Metrics.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "AtomicFile.h"
#include "Clock.h"
#include "DataChecks.h"
#include "QuotedName.h"
#include "TextCodec.h"

namespace cli {

namespace {

// civetweb's feature bit for IPv6 (mg_check_feature).
constexpr unsigned CivetwebIpv6 = 8;

// A board's cycles take from about a millisecond (the waits of a right
// count) to whole seconds (a board that answers slowly).
const prometheus::Histogram::BucketBoundaries CycleBuckets = {
    0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10};

// Label values must be UTF-8; a stray byte becomes U+FFFD. So does a control
// character (C0, DEL, C1) but the line feed, which the format escapes: it
// has no escape for the others, and a file read on a terminal must not act
// on them.
std::string ValidUtf8(std::string_view text) {
  std::string valid;
  acquisition::ForEachCharacter(text, [&](std::optional<char32_t> c, std::string_view) {
    const bool control = c && *c != '\n' && (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F));
    acquisition::AppendUtf8(
        valid, control ? acquisition::Replacement : c.value_or(acquisition::Replacement));
  });
  return valid;
}

// "2026-12-16T05:36:20.123Z" as seconds since the epoch; 0 when it is not one.
double UtcSeconds(const std::string& text) {
  tm parts{};
  int milli = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &milli) != 7) {
    return 0;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return static_cast<double>(timegm(&parts)) + milli / 1000.0;
}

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

void Advance(prometheus::Counter& counter, int64_t& exported, int64_t now) {
  if (now > exported) {
    counter.Increment(static_cast<double>(now - exported));
    exported = now;
  }
}

// A board's series and the figures they carry already.
struct TBoardSeries {
  prometheus::Counter* cycles = nullptr;
  prometheus::Counter* wrong = nullptr;
  prometheus::Counter* shortfalls = nullptr;
  prometheus::Counter* excesses = nullptr;
  prometheus::Counter* rangeErrors = nullptr;
  prometheus::Gauge* failed = nullptr;
  prometheus::Histogram* duration = nullptr;
  TBoardRecord exported;
};

}  // namespace

TParsedAddress ParseListenAddress(std::string_view text) {
  TParsedAddress parsed;
  const auto fail = [&](const std::string& why) {
    parsed.error = "invalid address " + QuotedName(text) + " for --metrics-listen: " + why;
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

struct TMetrics::TState {
  std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
  std::unique_ptr<prometheus::Exposer> exposer;

  prometheus::Family<prometheus::Counter>& cycles = prometheus::BuildCounter()
                                                        .Name("fifo_depth_cycles_total")
                                                        .Help("Test cycles the board has run.")
                                                        .Register(*registry);
  prometheus::Family<prometheus::Counter>& wrong =
      prometheus::BuildCounter()
          .Name("fifo_depth_wrong_cycles_total")
          .Help("Cycles whose FIFO count was not the one commanded.")
          .Register(*registry);
  prometheus::Family<prometheus::Counter>& shortfalls =
      prometheus::BuildCounter()
          .Name("fifo_depth_shortfalls_total")
          .Help("Cycles whose FIFO held fewer words than commanded.")
          .Register(*registry);
  prometheus::Family<prometheus::Counter>& excesses =
      prometheus::BuildCounter()
          .Name("fifo_depth_excesses_total")
          .Help("Cycles whose FIFO held more words than commanded.")
          .Register(*registry);
  prometheus::Family<prometheus::Counter>& rangeErrors =
      prometheus::BuildCounter()
          .Name("fifo_depth_range_errors_total")
          .Help("FIFO words that carried another range code than the one commanded.")
          .Register(*registry);
  prometheus::Family<prometheus::Gauge>& failed =
      prometheus::BuildGauge()
          .Name("fifo_depth_board_failed")
          .Help("1 once the board has failed any check of the run, else 0.")
          .Register(*registry);
  prometheus::Family<prometheus::Histogram>& duration =
      prometheus::BuildHistogram()
          .Name("fifo_depth_cycle_duration_seconds")
          .Help("Time of each of the board's test cycles.")
          .Register(*registry);
  prometheus::Family<prometheus::Counter>& skipped =
      prometheus::BuildCounter()
          .Name("fifo_depth_skipped_boundaries_total")
          .Help("Interval boundaries skipped because a round of cycles overran them.")
          .Register(*registry);
  prometheus::Family<prometheus::Gauge>& startTime =
      prometheus::BuildGauge()
          .Name("fifo_depth_run_start_time_seconds")
          .Help("UTC time the run started, in seconds since the epoch.")
          .Register(*registry);
  prometheus::Family<prometheus::Gauge>& lastCycleTime =
      prometheus::BuildGauge()
          .Name("fifo_depth_last_cycle_time_seconds")
          .Help("UTC time the last whole round of cycles ended, in seconds since the epoch.")
          .Register(*registry);
  prometheus::Family<prometheus::Gauge>& running =
      prometheus::BuildGauge()
          .Name("fifo_depth_running")
          .Help("1 while the run goes on, 0 once it has ended.")
          .Register(*registry);
  prometheus::Family<prometheus::Gauge>& info =
      prometheus::BuildGauge()
          .Name("fifo_depth_run_info")
          .Help("The run's settings as labels, with the value 1.")
          .Register(*registry);

  std::vector<TBoardSeries> boards;
  prometheus::Counter* skippedSeries = nullptr;
  int64_t skippedExported = 0;
  prometheus::Gauge* runningSeries = nullptr;
  prometheus::Gauge* lastCycleSeries = nullptr;  // once a round has ended

  void Sync(TBoardSeries& series, const TBoardRecord& board) {
    TBoardRecord& seen = series.exported;
    Advance(*series.cycles, seen.cycles, board.cycles);
    Advance(*series.wrong, seen.wrongCount, board.wrongCount);
    Advance(*series.shortfalls, seen.shortfalls, board.shortfalls);
    Advance(*series.excesses, seen.excesses, board.excesses);
    Advance(*series.rangeErrors, seen.rangeErrors, board.rangeErrors);
    series.failed->Set(BoardFailed(board) ? 1 : 0);
  }
};

TMetrics::TMetrics() : state_(std::make_unique<TState>()) {}

TMetrics::~TMetrics() = default;

std::optional<std::string> TMetrics::Listen(const TListenAddress& address) {
  const std::string where = AddressText(address);
  if (address.ipv6 && mg_check_feature(CivetwebIpv6) == 0) {
    return "cannot listen on " + where + ": this build's HTTP server has no IPv6";
  }
  // The server's threads take the signal mask of the thread that starts
  // them: with every signal blocked there, SIGINT and SIGTERM reach the run
  // thread and end its sleep at once. Its threads set SIGPIPE to be ignored
  // for the whole process, each when it gets to run; ignored from here on,
  // a reader of the output that has gone is a write error at any time.
  signal(SIGPIPE, SIG_IGN);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    state_->exposer = std::make_unique<prometheus::Exposer>(
        std::vector<std::string>{"listening_ports", where, "num_threads", "2"});
  } catch (const std::exception&) {
    state_->exposer.reset();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!state_->exposer) {
    return "cannot listen on " + where + ": " + BindError(address);
  }
  state_->exposer->RegisterCollectable(state_->registry);
  return std::nullopt;
}

void TMetrics::Start(const TRunRecord& run) {
  TState& s = *state_;
  s.info
      .Add({
          {"version",      run.version                        },
          {"library",      ValidUtf8(run.libraryPath)         },
          {"range",        std::to_string(run.rangeCode)      },
          {"differential", run.differential ? "true" : "false"}
  })
      .Set(1);
  s.startTime.Add({}).Set(UtcSeconds(run.startUtc));
  s.runningSeries = &s.running.Add({});
  s.runningSeries->Set(1);
  s.skippedSeries = &s.skipped.Add({});
  s.boards.clear();
  for (const TBoardRecord& board : run.boards) {
    prometheus::Labels labels = {
        {"board", std::to_string(board.index)},
        {"name",  ValidUtf8(board.name)      }
    };
    // The station file's identity, only with one (BoardIdentity.h).
    if (run.station) {
      labels.emplace("station", ValidUtf8(*run.station));
      if (board.serial) {
        labels.emplace("serial", ValidUtf8(*board.serial));
      }
    }
    TBoardSeries series{&s.cycles.Add(labels),
                        &s.wrong.Add(labels),
                        &s.shortfalls.Add(labels),
                        &s.excesses.Add(labels),
                        &s.rangeErrors.Add(labels),
                        &s.failed.Add(labels),
                        &s.duration.Add(labels, CycleBuckets),
                        {}};
    s.Sync(series, board);
    s.boards.push_back(std::move(series));
  }
}

void TMetrics::CycleDone(const TRunRecord& soFar, const TCycleReport& cycle) {
  TState& s = *state_;
  if (cycle.position >= s.boards.size()) {
    return;
  }
  TBoardSeries& series = s.boards[cycle.position];
  series.duration->Observe(NsToSeconds(cycle.durationNs));
  s.Sync(series, soFar.boards[cycle.position]);
  if (cycle.position + 1 == s.boards.size()) {
    if (s.lastCycleSeries == nullptr) {
      s.lastCycleSeries = &s.lastCycleTime.Add({});
    }
    s.lastCycleSeries->Set(NsToSeconds(cycle.startUtcNs + cycle.durationNs));
  }
  Advance(*s.skippedSeries, s.skippedExported, soFar.skippedBoundaries);
}

void TMetrics::Update(const TRunRecord& soFar, bool ended) {
  TState& s = *state_;
  if (s.skippedSeries == nullptr) {
    return;  // not started
  }
  for (size_t i = 0; i < s.boards.size() && i < soFar.boards.size(); ++i) {
    s.Sync(s.boards[i], soFar.boards[i]);
  }
  Advance(*s.skippedSeries, s.skippedExported, soFar.skippedBoundaries);
  if (ended) {
    s.runningSeries->Set(0);
  }
}

std::string TMetrics::Text() const {
  return prometheus::TextSerializer().Serialize(state_->registry->Collect());
}

void TMetricsOutput::RunStarted(const TRunRecord& run) {
  metrics_.Start(run);
  // First, so that a folder that takes no file leaves the other records
  // untouched: the run is refused.
  WriteFile();
  if (!fileFailed_) {
    next_.RunStarted(run);
  }
}

void TMetricsOutput::CycleDone(const TRunRecord& soFar, const TCycleReport& cycle,
                               int64_t elapsedNs) {
  metrics_.CycleDone(soFar, cycle);
  next_.CycleDone(soFar, cycle, elapsedNs);
  if (fileEvery_.Due(elapsedNs)) {
    WriteFile();
  }
}

void TMetricsOutput::Waiting(const TRunRecord& soFar, int64_t elapsedNs) {
  metrics_.Update(soFar, false);
  next_.Waiting(soFar, elapsedNs);
  if (fileEvery_.Due(elapsedNs)) {
    WriteFile();
  }
}

void TMetricsOutput::RunEnded(const TRunRecord& run) {
  metrics_.Update(run, true);
  WriteFile();
}

void TMetricsOutput::WriteFile() {
  if (filePath_.empty() || fileFailed_) {
    return;
  }
  if (const auto error = WriteFileAtomically(filePath_, metrics_.Text())) {
    fileFailed_ = true;
    fail_(*error);
  }
}

}  // namespace cli
