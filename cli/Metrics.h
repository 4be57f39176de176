// The run's figures for Prometheus: served on GET /metrics while the run
// lasts (--metrics-listen) and kept in a file for node_exporter's textfile
// collector (--metrics-file). Fed from the run's output on the run thread;
// the endpoint's own threads only read the registry's atomic values, never
// the board library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Cadence.h"
#include "Output.h"
#include "RunRecord.h"

namespace cli {

// The metrics file is rewritten at least this often during a run.
inline constexpr int64_t MetricsFileEveryNs = 5'000'000'000;

// An address to listen on, given whole: "127.0.0.1:9464", "[::1]:9464".
struct TListenAddress {
  std::string host;  // numeric, without brackets
  uint16_t port = 0;
  bool ipv6 = false;
};

struct TParsedAddress {
  TListenAddress address;
  std::optional<std::string> error;  // naming the text
};

// A numeric IPv4 address or a bracketed IPv6 one, a colon and a port from 1
// to 65535, nothing else: no names, no defaults.
TParsedAddress ParseListenAddress(std::string_view text);

class TMetrics {
 public:
  TMetrics();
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

  // The metrics in the text exposition format.
  std::string Text() const;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// Passes everything on to the run's own output and keeps the metrics, and
// their file when there is one, current. A file that cannot be written is
// reported once through fail.
class TMetricsOutput final : public TOutput {
 public:
  TMetricsOutput(TOutput& next, TMetrics& metrics, std::string filePath,
                 std::function<void(const std::string&)> fail)
      : next_(next), metrics_(metrics), filePath_(std::move(filePath)), fail_(std::move(fail)) {}

  void RunStarted(const TRunRecord& run) override;
  void Line(const std::string& line) override { next_.Line(line); }
  void CycleDone(const TRunRecord& soFar, const TCycleReport& cycle, int64_t elapsedNs) override;
  void Waiting(const TRunRecord& soFar, int64_t elapsedNs) override;
  // The record is complete: the final figures, and the file's last write.
  void RunEnded(const TRunRecord& run);

 private:
  void WriteFile();

  TOutput& next_;
  TMetrics& metrics_;
  const std::string filePath_;  // empty: none
  const std::function<void(const std::string&)> fail_;
  bool fileFailed_ = false;
  TCadence fileEvery_{MetricsFileEveryNs};
};

}  // namespace cli
