/*
 * Builds JSON text that stays valid whatever bytes come in. JsonString walks the input one
 * sequence at a time, taking each length from SequenceLength; it escapes quotes, backslashes and
 * control characters, and puts U+FFFD for each byte that starts no well-formed sequence.
 * JsonSeconds gives seconds with three decimals through FixedDecimal.
 */
#include "Json.h"

#include "Decimal.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace cli {

namespace {

// The length of the well-formed UTF-8 sequence at the start of text, or 0.
size_t SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 the second byte must be A0 or above, which rules out overlong three-byte forms.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 needs 90 or above against overlong forms, and F4 stops at 8F so no code point passes
    // U+10FFFF.
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string json = "\"";
  while (!utf8.empty()) {
    const size_t length = SequenceLength(utf8);
    if (length == 0) {
      json += "\uFFFD";
      // Only one byte is dropped, so the next byte is tried as a lead: C3 41 gives U+FFFD, then A.
      utf8.remove_prefix(1);
      continue;
    }
    const char c = utf8[0];
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      json += escaped;
    } else {
      json.append(utf8.substr(0, length));
    }
    utf8.remove_prefix(length);
  }
  return json + "\"";
}

std::string JsonSeconds(double seconds) {
  return FixedDecimal(seconds, 3);
}

}  // namespace cli
