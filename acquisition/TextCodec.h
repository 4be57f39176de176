// UTF-8 and Windows-1252, in one place for the programs and the simulated
// library: the board library speaks Windows-1252, everything else UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace acquisition {

// What stands for a character that cannot be written, or a stray byte.
inline constexpr char32_t Replacement = U'\uFFFD';

// Appends the UTF-8 encoding of c (a replacement character when c is not a
// Unicode scalar value).
void AppendUtf8(std::string& out, char32_t c);

// Decodes the UTF-8 sequence at text[i] and moves i past it; nothing, and i
// unchanged, when the bytes there are not a valid shortest-form sequence.
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& i);

// Calls each(character, bytes) for every character of utf8 with the bytes
// it was read from, and each(nothing, byte) for every byte that starts no
// UTF-8 sequence: one stray byte, one replacement.
template <typename TEach>
void ForEachCharacter(std::string_view utf8, TEach each) {
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const std::optional<char32_t> decoded = DecodeUtf8(utf8, i);
    if (!decoded) {
      ++i;
    }
    each(decoded, utf8.substr(start, i - start));
  }
}

// Number of code points of UTF-8 text (continuation bytes don't count).
size_t CodePoints(std::string_view utf8);

// Windows-1252 bytes as UTF-8, by glibc's iconv. The five bytes the code page
// leaves undefined are taken as the C1 controls of the same value.
std::string Windows1252ToUtf8(std::string_view bytes);

// UTF-8 text as Windows-1252 bytes, by glibc's iconv; nothing when the text is
// not valid UTF-8 or holds a character without a Windows-1252 code.
std::optional<std::string> Utf8ToWindows1252(std::string_view utf8);

// As above, with '?' for every such character or stray byte.
std::string Utf8ToWindows1252Lossy(std::string_view utf8);

}  // namespace acquisition
