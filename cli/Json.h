// Pieces of JSON text, the same in every locale.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// A JSON string with its quotes: '"', '\' and control characters escaped,
// bytes that are not UTF-8 replaced by U+FFFD, so the text stays valid
// whatever a board library returned.
std::string JsonString(std::string_view utf8);

// A number of seconds with millisecond digits: "12.345".
std::string JsonSeconds(double seconds);

inline const char* JsonBool(bool value) {
  return value ? "true" : "false";
}

}  // namespace cli
