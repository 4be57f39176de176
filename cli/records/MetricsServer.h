// The metrics' HTTP endpoint: one thread that polls the listening socket and
// every connection, so no connection can hold it. Idle, slow or half-open
// connections cost a slot each, bounded per peer and in all; the oldest of
// them is closed first when a peer or the server is full, and a request
// must arrive whole within a short limit. A scrape from anyone else is read
// and answered as soon as it arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace cli {

// Connections one peer address may hold at once, and all peers together.
inline constexpr int MetricsConnectionsPerPeer = 16;
inline constexpr int MetricsConnections = 256;

class TMetricsServer {
 public:
  // Appends the metrics text to its argument; called on the server's thread.
  using TText = std::function<void(std::string& text)>;

  // Listens on host:port (numeric) and serves GET and HEAD /metrics until
  // destruction: the server, or why not in the system's words.
  static std::unique_ptr<TMetricsServer> Start(const std::string& host, uint16_t port, bool ipv6,
                                               TText text, std::string& error);
  ~TMetricsServer();
  TMetricsServer(const TMetricsServer&) = delete;
  TMetricsServer& operator=(const TMetricsServer&) = delete;

 private:
  struct TState;
  explicit TMetricsServer(std::unique_ptr<TState> state);
  std::unique_ptr<TState> state_;
};

}  // namespace cli
