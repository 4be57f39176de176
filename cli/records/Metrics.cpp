/*
 * TMetrics keeps a snapshot of label sets and per-board figures under one mutex: Start builds the
 * labels and resets the figures, Sync copies one board's counts and fault bits in, and CycleDone
 * also adds the cycle's time to the histogram. Readers, whether the HTTP server's thread or the
 * file writer, copy the snapshot under the lock and render it outside it. TMetricsOutput sits in
 * front of the run's next output, feeding the metrics before passing each event on, and rewrites
 * the metrics file on a cadence. Update does nothing until Start has set the labels.
 */
#include "Metrics.h"

#include <arpa/inet.h>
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
#include "Host.h"
#include "MetricsServer.h"
#include "QuotedName.h"
#include "RunFiles.h"
#include "TextCodec.h"

namespace cli {

namespace {

// An IPv6 host is bracketed so the port stays separable: host "::1", port 9100 gives "[::1]:9100".
std::string AddressText(const TListenAddress& address) {
  const std::string port = std::to_string(address.port);
  return address.ipv6 ? "[" + address.host + "]:" + port : address.host + ":" + port;
}

// Nanoseconds since the epoch as seconds, the whole ones kept exact.
double EpochSeconds(int64_t ns) {
  constexpr int64_t PerSecond = 1'000'000'000;
  const int64_t whole = ns / PerSecond;  // integral on purpose: the fraction follows
  // For 1'700'000'000'123'456'789 ns, whole is 1'700'000'000 and the remainder adds 0.123456789,
  // instead of converting the 19-digit count to double at once.
  return static_cast<double>(whole) + static_cast<double>(ns % PerSecond) / 1e9;
}

}  // namespace

struct TMetrics::TServer {
  std::unique_ptr<TMetricsServer> server;
};

TMetrics::TMetrics() : TMetrics(TMetricsIdentity{common::HostName(), {}, {}}) {}

TMetrics::TMetrics(TMetricsIdentity identity) : identity_(std::move(identity)) {}

TMetrics::~TMetrics() {
  // The server's thread calls AppendText on this object, so it is stopped and joined before any
  // other member goes.
  server_.reset();
}

std::optional<std::string> TMetrics::Listen(const TListenAddress& address) {
  // A reader that has gone is a write error, not a SIGPIPE, on any thread.
  signal(SIGPIPE, SIG_IGN);
  std::string error;
  auto server = std::make_unique<TServer>();
  server->server = TMetricsServer::Start(
      address.host, address.port, address.ipv6, [this](std::string& text) { AppendText(text); },
      error);
  if (!server->server) {
    return "cannot listen on " + AddressText(address) + ": " + error;
  }
  // Set only on success, so a failed Listen leaves any earlier server serving.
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
    // Fault kinds, histogram and totals of an earlier run are cleared, and there is one slot per
    // board of this run.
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
  // Worked out before the lock, so readers wait only for the copy below.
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
  // Each fault kind gets a bit by first appearance across all boards, up to 32: faults "a" and "b"
  // on board 0 give kinds [a, b] and bits 0b11, and a later board with only "b" gets 0b10. A 33rd
  // new kind sets no bit.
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
  // A position past the boards counted at Start is ignored.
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
  // The first bound not below the time takes the cycle: were the bounds 0.1, 0.5 and 1, a 0.3 s
  // cycle counts under 0.5. A cycle longer than every bound falls in no bucket but still counts in
  // cycles and cycleSeconds.
  const auto* bucket = std::lower_bound(CycleBuckets.begin(), CycleBuckets.end(), seconds);
  if (bucket != CycleBuckets.end()) {
    ++figures_.buckets[static_cast<size_t>(bucket - CycleBuckets.begin())];
  }
  ++figures_.cycles;
  figures_.cycleSeconds += seconds;
  // The last board's cycle closes a round; its end time is kept in epoch seconds.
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
    // The shared pointer keeps the labels alive even if Start replaces them during the render.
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
  // The metrics are fed before anything else, so the text written by Due already includes this
  // cycle.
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
    // An earlier background write's error is taken first; Fail reports only the first error.
    Fail(file_->TakeError());
    Fail(file_->WriteNow(FileText()));
  }
}

void TMetricsOutput::Due(int64_t elapsedNs) {
  if (!file_) {
    return;
  }
  Fail(file_->TakeError());
  // After a failure no further rewrite is queued.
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
