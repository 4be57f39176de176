#include "MetricsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <string_view>
#include <thread>
#include <vector>

#include "Metrics.h"

namespace cli {

namespace {

using TSteadyClock = std::chrono::steady_clock;

// A request head larger than this is no scrape.
constexpr size_t MaxRequestBytes = 8192;

// The value of a header in a request head, or nothing.
std::optional<std::string_view> Header(std::string_view head, std::string_view name) {
  for (size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    const size_t start = at + 2;
    const size_t end = head.find("\r\n", start);
    const std::string_view line =
        head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const size_t colon = line.find(':');
    if (colon == name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      return value;
    }
    at = end;
  }
  return std::nullopt;
}

bool Mentions(std::string_view value, std::string_view word) {
  for (size_t i = 0; i + word.size() <= value.size(); ++i) {
    if (strncasecmp(value.data() + i, word.data(), word.size()) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Named outside the unnamed namespace: TState, a member of the header's
// class, keeps a list of them.
struct TMetricsConnection {
  int fd = -1;
  std::string peer;  // the address without the port
  std::string in;
  std::string out;
  size_t sent = 0;
  bool keep = false;      // kept open after the answer being sent
  bool answered = false;  // waiting for the next request on a kept connection
  std::chrono::steady_clock::time_point deadline;
};
using TConnection = TMetricsConnection;

struct TMetricsServer::TState {
  int listener = -1;
  int wake[2] = {-1, -1};
  TText text;
  std::list<TConnection> connections;  // oldest first
  // Out of descriptors with none of its own to close: the listener waits,
  // rather than wake the thread again at once.
  TSteadyClock::time_point acceptAfter;
  std::thread thread;

  ~TState() {
    for (TConnection& c : connections) {
      close(c.fd);
    }
    for (const int fd : {listener, wake[0], wake[1]}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }

  void Run();
  void Accept();
  void Read(TConnection& c);
  void Write(TConnection& c);
  void Answer(TConnection& c, std::string_view head);
  // Makes room for one more connection of `peer`: the oldest of that peer's
  // when it holds its share, else the oldest of all when the server is full.
  void MakeRoom(const std::string& peer);
};

void TMetricsServer::TState::Run() {
  std::vector<pollfd> polled;
  std::vector<std::list<TConnection>::iterator> polledConnections;
  for (;;) {
    const TSteadyClock::time_point now = TSteadyClock::now();
    // Past their time: dropped, the oldest part of a crowd first.
    for (auto c = connections.begin(); c != connections.end();) {
      if (c->deadline <= now) {
        close(c->fd);
        c = connections.erase(c);
      } else {
        ++c;
      }
    }
    TSteadyClock::time_point next = now + std::chrono::seconds(1);
    const bool accepting = now >= acceptAfter;
    if (!accepting) {
      next = std::min(next, acceptAfter);
    }
    polled.assign({
        {wake[0],  POLLIN,                                     0},
        {listener, static_cast<short>(accepting ? POLLIN : 0), 0}
    });
    polledConnections.clear();
    for (auto c = connections.begin(); c != connections.end(); ++c) {
      polled.push_back({c->fd, static_cast<short>(c->out.empty() ? POLLIN : POLLOUT), 0});
      polledConnections.push_back(c);
      next = std::min(next, c->deadline);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    if (poll(polled.data(), polled.size(), static_cast<int>(std::max<int64_t>(wait, 0))) < 0 &&
        errno != EINTR) {
      return;
    }
    if (polled[0].revents != 0) {
      return;  // stopped
    }
    for (size_t i = 2; i < polled.size(); ++i) {
      if (polled[i].revents == 0) {
        continue;
      }
      TConnection& c = *polledConnections[i - 2];
      if (c.out.empty()) {
        Read(c);
      } else {
        Write(c);
      }
    }
    connections.remove_if([](const TConnection& c) { return c.fd < 0; });
    if (polled[1].revents != 0) {
      Accept();
    }
  }
}

void TMetricsServer::TState::Accept() {
  // Everything waiting, so a crowd never fills the backlog.
  for (int accepted = 0; accepted < 4 * MetricsConnections; ++accepted) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if ((errno == EMFILE || errno == ENFILE) && !connections.empty()) {
        close(connections.front().fd);  // out of descriptors: the oldest goes
        connections.pop_front();
        continue;
      }
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptAfter = TSteadyClock::now() + std::chrono::milliseconds(100);
      }
      return;
    }
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
    } else {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    }
    MakeRoom(text);
    TConnection c;
    c.fd = fd;
    c.peer = text;
    c.deadline = TSteadyClock::now() + std::chrono::milliseconds(MetricsRequestTimeoutMs);
    connections.push_back(std::move(c));
  }
}

void TMetricsServer::TState::MakeRoom(const std::string& peer) {
  int mine = 0;
  for (const TConnection& c : connections) {
    mine += c.peer == peer ? 1 : 0;
  }
  auto victim = connections.end();
  if (mine >= MetricsConnectionsPerPeer) {
    victim = std::find_if(connections.begin(), connections.end(),
                          [&](const TConnection& c) { return c.peer == peer; });
  } else if (connections.size() >= static_cast<size_t>(MetricsConnections)) {
    // The oldest of the peer that holds the most.
    std::vector<std::pair<std::string, int>> counts;
    for (const TConnection& c : connections) {
      auto at = std::find_if(counts.begin(), counts.end(),
                             [&](const auto& count) { return count.first == c.peer; });
      if (at == counts.end()) {
        counts.emplace_back(c.peer, 1);
      } else {
        ++at->second;
      }
    }
    const auto most =
        std::max_element(counts.begin(), counts.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    victim = std::find_if(connections.begin(), connections.end(),
                          [&](const TConnection& c) { return c.peer == most->first; });
  }
  if (victim != connections.end()) {
    close(victim->fd);
    connections.erase(victim);
  }
}

void TMetricsServer::TState::Read(TConnection& c) {
  char buffer[4096];
  const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
    return;
  }
  if (got <= 0) {
    close(c.fd);
    c.fd = -1;
    return;
  }
  if (c.answered) {
    // The next request on a kept connection: its own time from here.
    c.answered = false;
    c.deadline = TSteadyClock::now() + std::chrono::milliseconds(MetricsRequestTimeoutMs);
  }
  c.in.append(buffer, static_cast<size_t>(got));
  const size_t end = c.in.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (c.in.size() > MaxRequestBytes) {
      close(c.fd);
      c.fd = -1;
    }
    return;
  }
  const std::string head = c.in.substr(0, end);
  c.in.erase(0, end + 4);
  Answer(c, head);
  Write(c);
}

void TMetricsServer::TState::Answer(TConnection& c, std::string_view head) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const size_t space = line.find(' ');
  const size_t second = line.find(' ', space == std::string_view::npos ? line.size() : space + 1);
  const std::string_view method = line.substr(0, space);
  const std::string_view target =
      space == std::string_view::npos ? "" : line.substr(space + 1, second - space - 1);
  const std::string_view version = second == std::string_view::npos ? "" : line.substr(second + 1);
  const bool http11 = version == "HTTP/1.1";
  // Kept as HTTP says: on HTTP/1.1 unless the request's Connection header
  // leaves out keep-alive, on HTTP/1.0 only if it names it.
  const std::optional<std::string_view> asked = Header(head, "Connection");
  c.keep = asked ? Mentions(*asked, "keep-alive") : http11;
  const char* told = !c.keep ? "Connection: close\r\n" : http11 ? "" : "Connection: keep-alive\r\n";
  const bool headOnly = method == "HEAD";
  const std::string_view path = target.substr(0, target.find('?'));
  std::string body;
  int status = 200;
  const char* reason = "OK";
  const char* type = "text/plain; version=0.0.4; charset=utf-8";
  if (!version.starts_with("HTTP/1.")) {
    status = 400;
    reason = "Bad Request";
    body = "Not an HTTP/1 request.\n";
    c.keep = false;
    told = "Connection: close\r\n";
  } else if (path != "/metrics") {
    status = 404;
    reason = "Not Found";
    body = "Only /metrics is served.\n";
  } else if (!headOnly && method != "GET") {
    status = 405;
    reason = "Method Not Allowed";
    body = "Only GET and HEAD are served.\n";
  } else {
    text(body);
  }
  if (status != 200) {
    type = "text/plain; charset=utf-8";
  }
  c.out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}\r\n", status,
                      reason, type, body.size(), told);
  if (!headOnly) {
    c.out += body;
  }
  c.sent = 0;
  c.deadline = TSteadyClock::now() + std::chrono::milliseconds(MetricsRequestTimeoutMs);
}

void TMetricsServer::TState::Write(TConnection& c) {
  while (c.sent < c.out.size()) {
    const ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;  // the rest when the socket takes it, within the deadline
    }
    if (n <= 0) {
      close(c.fd);
      c.fd = -1;
      return;
    }
    c.sent += static_cast<size_t>(n);
  }
  c.out.clear();
  c.sent = 0;
  if (!c.keep) {
    shutdown(c.fd, SHUT_WR);
    close(c.fd);
    c.fd = -1;
    return;
  }
  c.answered = true;
  c.deadline = TSteadyClock::now() + std::chrono::milliseconds(MetricsKeepAliveMs);
  if (c.in.find("\r\n\r\n") != std::string::npos) {
    // A request sent before the answer: answered at once.
    const size_t end = c.in.find("\r\n\r\n");
    const std::string head = c.in.substr(0, end);
    c.in.erase(0, end + 4);
    c.answered = false;
    Answer(c, head);
    Write(c);
  }
}

std::unique_ptr<TMetricsServer> TMetricsServer::Start(const std::string& host, uint16_t port,
                                                      bool ipv6, TText text, std::string& error) {
  auto state = std::make_unique<TState>();
  state->text = std::move(text);
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr);
    length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &in4->sin_addr);
    length = sizeof *in4;
  }
  state->listener = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (state->listener < 0 ||
      setsockopt(state->listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      (ipv6 && setsockopt(state->listener, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
      bind(state->listener, reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
      listen(state->listener, SOMAXCONN) != 0 || pipe2(state->wake, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  // The thread takes the signal mask of the thread that starts it: with
  // every signal blocked there, SIGINT and SIGTERM reach the run thread and
  // end its sleep at once.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  TState* running = state.get();
  state->thread = std::thread([running] {
    pthread_setname_np(pthread_self(), "metrics-http");
    running->Run();
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return std::unique_ptr<TMetricsServer>(new TMetricsServer(std::move(state)));
}

TMetricsServer::TMetricsServer(std::unique_ptr<TState> state) : state_(std::move(state)) {}

TMetricsServer::~TMetricsServer() {
  const char stop = 1;
  if (write(state_->wake[1], &stop, 1) != 1) {
    // A pipe of one byte never refuses it; the join below would wait.
  }
  state_->thread.join();
}

}  // namespace cli
