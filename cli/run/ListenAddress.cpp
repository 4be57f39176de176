/*
 * Splits the text at its last colon into host and port, strips the brackets from an IPv6 host,
 * checks that the port is 1 to 65535 and that inet_pton reads the host in the chosen family. Any
 * failure returns an empty address with only the error set, which names the text.
 */
#include "ListenAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>

#include "QuotedName.h"

namespace cli {

TParsedAddress ParseListenAddress(std::string_view text) {
  TParsedAddress parsed;
  const auto fail = [&](const std::string& why) {
    parsed.error = "invalid address " + common::QuotedName(text) + " for --metrics-listen: " + why;
    return parsed;
  };
  // The last colon, because an IPv6 host holds colons of its own: "[::1]:9464" splits into "[::1]"
  // and "9464".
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
  // At most five digits keeps stoll far from overflow; "99999" passes here and is then refused by
  // the bound below.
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

}  // namespace cli
