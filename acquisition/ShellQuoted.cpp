/*
 * Prepares arbitrary bytes for display. TerminalSafe escapes terminal controls and invalid UTF-8
 * where they stand, and ShellQuoted wraps the text as one shell word. Both walk the input with
 * ForEachCharacter, which hands over each decoded character, or each stray byte with nothing
 * decoded, together with its bytes. Anything that did not decode, or that IsTerminalControl flags,
 * goes byte by byte through AppendEscaped.
 */
#include "ShellQuoted.h"

#include <algorithm>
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
      // Three octal digits, high first: ESC (27) gives \033, and the byte 0xE2 gives \342.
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

std::string TerminalSafe(std::string_view text, std::string_view kept) {
  // Bytes alone decide the fast path: if every byte is printable ASCII or in `kept`, the text
  // needs no decoding and is copied.
  const bool plain = std::none_of(text.begin(), text.end(), [&](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 || byte >= 0x7F) && kept.find(c) == std::string_view::npos;
  });
  if (plain) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 16);
  ForEachCharacter(text, [&](std::optional<char32_t> decoded, std::string_view bytes) {
    // `kept` is matched only against ASCII characters, because it is searched one char at a time.
    if (decoded &&
        (!IsTerminalControl(*decoded) ||
         (*decoded < 0x80 && kept.find(static_cast<char>(*decoded)) != std::string_view::npos))) {
      out.append(bytes);
      return;
    }
    for (const char byte : bytes) {
      AppendEscaped(out, static_cast<unsigned char>(byte));
    }
  });
  return out;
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
        // Closes the run, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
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
      // The previous control's run ended with its closing quote; dropping it joins this control's
      // escapes to that run, so a tab then a newline gives $'\t\n'. A leading control gives an
      // empty '' first: "\n" becomes ''$'\n'.
      out.pop_back();  // reopen the $'...' run just closed
    }
    for (const char byte : bytes) {
      AppendEscaped(out, static_cast<unsigned char>(byte));
    }
    out += '\'';
  });
  // Only a plain run can still be open, since a $'...' run is closed after each character.
  if (quoted) {
    out += '\'';
  }
  return out;
}

}  // namespace acquisition
