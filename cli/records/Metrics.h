// The run's figures for Prometheus: served on GET /metrics while the run
// lasts (--metrics-listen) and kept in a file for node_exporter's textfile
// collector (--metrics-file). Fed from the run's output on the run thread,
// which only copies numbers into a snapshot; the endpoint's threads and the
// file's writer render the text from it (MetricsText.h), never calling the
// board library.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Cadence.h"
#include "ListenAddress.h"
#include "MetricsText.h"
#include "Output.h"
#include "RunRecord.h"
#include "WholeFileWriter.h"

namespace cli {

// The metrics file is rewritten at least this often during a run.
inline constexpr int64_t MetricsFileEveryNs = 5'000'000'000;

// The endpoint's limit for receiving a request and sending the answer
// (MetricsServer.h): a connection that sends nothing, or a byte at a time,
// holds one of its peer's slots for at most this long.
inline constexpr int MetricsRequestTimeoutMs = 2000;
// How long a kept connection may wait for its next request: long enough for
// a scraper every few hundred milliseconds to keep its connection.
inline constexpr int MetricsKeepAliveMs = 500;

// Who the series are about, beside the run record.
struct TMetricsIdentity {
  std::string station;                     // the station label of every series
  std::map<int32_t, std::string> serials;  // a board's serial by its index, where known
  std::string libraryKind;                 // "simulated", "recording", "maker"; empty: unknown
};

class TMetrics {
 public:
  // The station is the host name unless it is given.
  TMetrics();
  explicit TMetrics(TMetricsIdentity identity);
  ~TMetrics();
  TMetrics(const TMetrics&) = delete;
  TMetrics& operator=(const TMetrics&) = delete;

  // Serves the metrics on GET /metrics from now until destruction. Nothing
  // on success; otherwise why not, naming the address.
  std::optional<std::string> Listen(const TListenAddress& address);

  // The run's settings and boards are known: a series for each board.
  void Start(const TRunRecord& run);
  // One board's cycle ended; the record holds it already.
  void CycleDone(const TRunRecord& soFar, const TCycleReport& cycle);
  // Every figure from the record; with `ended`, the run is over.
  void Update(const TRunRecord& soFar, bool ended);

  // The metrics in the text exposition format, from the last snapshot; on
  // any thread.
  std::string Text() const;
  // The same at the end of `text`.
  void AppendText(std::string& text) const;

 private:
  struct TServer;
  void Sync(size_t position, const TBoardRecord& board, const TRunRecord& run);

  const TMetricsIdentity identity_;
  mutable std::mutex mutex_;  // guards labels_ and figures_
  std::shared_ptr<const TMetricsLabels> labels_;
  TMetricsFigures figures_;
  std::unique_ptr<TServer> server_;
};

// Passes everything on to the run's own output and keeps the metrics, and
// their file when there is one, current. A file that cannot be written is
// reported once through fail.
class TMetricsOutput final : public TOutput {
 public:
  TMetricsOutput(TOutput& next, TMetrics& metrics, std::string filePath,
                 std::function<void(const std::string&)> fail)
      : next_(next), metrics_(metrics), fail_(std::move(fail)) {
    if (!filePath.empty()) {
      file_.emplace(std::move(filePath));
    }
  }

  void RunStarted(const TRunRecord& run) override;
  void Line(const std::string& line) override { next_.Line(line); }
  void CycleDone(const TRunRecord& soFar, const TCycleReport& cycle, int64_t elapsedNs) override;
  void Waiting(const TRunRecord& soFar, int64_t elapsedNs) override;
  // The record is complete: the final figures, and the file's last write.
  void RunEnded(const TRunRecord& run);
  // Until the file's rewrites asked for so far are done.
  void Settle() {
    if (file_) {
      file_->Settle();
    }
  }

 private:
  void Due(int64_t elapsedNs);
  void Fail(std::optional<std::string> error);
  // The file's text from the snapshot the metrics hold when it is written.
  common::TWholeFileWriter::TRender FileText() const {
    return [&metrics = metrics_] { return metrics.Text(); };
  }

  TOutput& next_;
  TMetrics& metrics_;
  const std::function<void(const std::string&)> fail_;
  // Rewritten off the run thread, from the snapshot it finds then.
  std::optional<common::TWholeFileWriter> file_;
  bool fileFailed_ = false;
  TCadence fileEvery_{MetricsFileEveryNs};
};

}  // namespace cli
