// The metrics endpoint's address as --metrics-listen gives it, parsed with
// the options so that a bad one is a usage error before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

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

}  // namespace cli
