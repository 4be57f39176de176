#include "ShellQuoted.h"

#include <optional>

#include "TextCodec.h"

namespace acquisition {

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
  }
}

}  // namespace

bool IsTerminalControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::string ShellQuoted(std::string_view name) {
  std::string out = "'";
  bool quoted = true;  // inside a '...' run
  ForEachCharacter(name, [&](std::optional<char32_t> decoded, std::string_view bytes) {
    if (decoded && !IsTerminalControl(*decoded)) {
      if (!quoted) {
        out += '\'';
        quoted = true;
      }
      if (*decoded == '\'') {
        out += "'\\''";
      } else {
        out.append(bytes);
      }
      return;
    }
    // Control characters and stray bytes: one $'...' run for a row of them.
    if (quoted) {
      out += "'$'";
      quoted = false;
    } else {
      out.pop_back();  // reopen the $'...' run just closed
    }
    for (const char byte : bytes) {
      AppendEscaped(out, static_cast<unsigned char>(byte));
    }
    out += '\'';
  });
  if (quoted) {
    out += '\'';
  }
  return out;
}

}  // namespace acquisition
