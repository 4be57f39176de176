/*
 * Escapes UTF-8 for XML text, XML attributes and JSON strings. Each walks the input with
 * ForEachCharacter, which gives each decoded character, or nothing for a byte that is not UTF-8,
 * along with its bytes. It then writes an escape, U+FFFD or the character itself. XmlAttribute
 * works on XmlText's output.
 */
#include "Markup.h"

#include <fmt/core.h>

#include <iterator>
#include <optional>

#include "TextCodec.h"

namespace common {

namespace {

using acquisition::ForEachCharacter;
using acquisition::Replacement;

// Surrogates, U+FFFE, U+FFFF and C0 controls other than tab, LF and CR fall outside these ranges
// and are replaced.
bool XmlAllows(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::string XmlText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  ForEachCharacter(utf8, [&](std::optional<char32_t> decoded, std::string_view) {
    // An undecodable byte becomes U+FFFD, which XmlAllows accepts.
    const char32_t c = decoded.value_or(Replacement);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      // A parser turns a raw CR (and CR LF) into LF; the reference survives.
      case '\r':
        out += "&#13;";
        break;
      default:
        acquisition::AppendUtf8(out, XmlAllows(c) ? c : Replacement);
    }
  });
  return out;
}

std::string XmlAttribute(std::string_view utf8) {
  std::string out;
  // Scanning bytes is enough here: tab and LF bytes only ever stand for themselves in UTF-8.
  for (const char c : XmlText(utf8)) {
    if (c == '\t') {
      out += "&#9;";
    } else if (c == '\n') {
      out += "&#10;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string JsonString(std::string_view utf8) {
  std::string json = "\"";
  ForEachCharacter(utf8, [&](std::optional<char32_t> c, std::string_view bytes) {
    if (!c) {
      acquisition::AppendUtf8(json, Replacement);
    } else if (*c == '"' || *c == '\\') {
      json += '\\';
      // bytes holds the single ASCII byte of the quote or backslash.
      json += bytes;
    } else if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) {  // C0, DEL and C1
      fmt::format_to(std::back_inserter(json), "\\u{:04X}", static_cast<unsigned>(*c));
    } else {
      json += bytes;
    }
  });
  return json + "\"";
}

}  // namespace common
