#include "Markup.h"

#include <fmt/format.h>

#include <iterator>
#include <optional>

#include "TextCodec.h"

namespace cli {

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool XmlAllows(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Calls each(character, bytes) for every character of utf8 with the bytes
// it was read from, and each(nothing, byte) for every byte that starts no
// UTF-8 sequence: one stray byte, one replacement.
template <typename TEach>
void ForEachCharacter(std::string_view utf8, TEach each) {
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const std::optional<char32_t> decoded = acquisition::DecodeUtf8(utf8, i);
    if (!decoded) {
      ++i;
    }
    each(decoded, utf8.substr(start, i - start));
  }
}

}  // namespace

std::string XmlText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  ForEachCharacter(utf8, [&](std::optional<char32_t> decoded, std::string_view) {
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
      json += bytes;
    } else if (*c < 0x20 || *c == 0x7F) {
      fmt::format_to(std::back_inserter(json), "\\u{:04X}", static_cast<unsigned>(*c));
    } else {
      json += bytes;
    }
  });
  return json + "\"";
}

}  // namespace cli
