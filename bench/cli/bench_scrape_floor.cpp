// The floor under a scrape of the check's endpoint: an answerer of a fixed
// text of BYTES on 127.0.0.1:PORT that keeps its connection, either on bare
// sockets (poll, recv, send: the least a kept connection costs) or through
// civetweb with the check's settings and a handler that only writes the
// text (what civetweb adds). scrape_floor.py scrapes both beside the check
// and reads their CPU from /proc.
//
// Usage: bench_scrape_floor bare|civetweb PORT BYTES
#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Metrics.h"

namespace {

std::string Answer(size_t bytes) {
  std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(bytes) + "\r\n\r\n";
  answer.append(bytes, 'x');
  return answer;
}

const std::string* answer = nullptr;

// One connection at a time, kept until the client closes it or is idle
// for 0.5 s, as the check's endpoint keeps it.
int ServeBare(uint16_t port) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 8) != 0) {
    std::perror("bench_scrape_floor: listen");
    return 1;
  }
  for (;;) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) {
      continue;
    }
    char request[16384];
    for (;;) {
      pollfd ready{connection, POLLIN, 0};
      if (poll(&ready, 1, 500) <= 0 || recv(connection, request, sizeof request, 0) <= 0) {
        break;
      }
      if (send(connection, answer->data(), answer->size(), MSG_NOSIGNAL) < 0) {
        break;
      }
    }
    close(connection);
  }
}

int Handler(mg_connection* connection, void*) {
  mg_write(connection, answer->data(), answer->size());
  return 200;
}

int ServeCivetweb(uint16_t port) {
  const std::string ports = "127.0.0.1:" + std::to_string(port);
  // The settings the check's endpoint had on civetweb: 32 workers, and its
  // request and keep-alive limits (cli/records/Metrics.h).
  constexpr int Workers = 32;
  const std::string workers = std::to_string(Workers);
  const std::string timeout = std::to_string(cli::MetricsRequestTimeoutMs);
  const std::string keepAlive = std::to_string(cli::MetricsKeepAliveMs);
  const char* options[] = {"listening_ports",
                           ports.c_str(),
                           "num_threads",
                           workers.c_str(),
                           "request_timeout_ms",
                           timeout.c_str(),
                           "enable_keep_alive",
                           "yes",
                           "keep_alive_timeout_ms",
                           keepAlive.c_str(),
                           nullptr};
  mg_init_library(0);
  mg_callbacks callbacks{};
  mg_context* context = mg_start(&callbacks, nullptr, options);
  if (context == nullptr) {
    std::fprintf(stderr, "bench_scrape_floor: civetweb did not start on %s\n", ports.c_str());
    return 1;
  }
  mg_set_request_handler(context, "/metrics", Handler, nullptr);
  for (;;) {
    pause();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_scrape_floor bare|civetweb PORT BYTES\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const auto port = static_cast<uint16_t>(std::atoi(argv[2]));
  const std::string text = Answer(static_cast<size_t>(std::atoll(argv[3])));
  answer = &text;
  return mode == "bare" ? ServeBare(port) : ServeCivetweb(port);
}
