// Text inside the records' markup: XML 1.0 (the JUnit file), HTML (the
// report) and JSON strings (the summary and the event log), all read through
// acquisition's one UTF-8 decoder, so a byte that is not UTF-8 becomes one
// U+FFFD whichever record it lands in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// UTF-8 text as XML 1.0 character data or attribute value: markup escaped,
// characters XML 1.0 forbids and bytes that are not UTF-8 replaced.
std::string XmlText(std::string_view utf8);

// As XmlText, with tab and line feed as references too: a parser folds them
// to spaces in an attribute.
std::string XmlAttribute(std::string_view utf8);

// The report's text and attribute values: XML's escaping, so the page's SVG
// reads as XML too.
inline std::string HtmlText(std::string_view utf8) {
  return XmlText(utf8);
}

// A JSON string with its quotes: '"', '\' and control characters escaped,
// bytes that are not UTF-8 replaced by U+FFFD, so the text stays valid
// whatever a board library returned.
std::string JsonString(std::string_view utf8);

inline const char* JsonBool(bool value) {
  return value ? "true" : "false";
}

// A whole number, or null for a limit the run was not given.
inline std::string JsonNumberOrNull(const std::optional<int64_t>& value) {
  return value ? std::to_string(*value) : "null";
}

}  // namespace common
