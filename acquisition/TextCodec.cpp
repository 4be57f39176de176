/*
 * Converts text between UTF-8 and Windows-1252 and decodes and encodes UTF-8 by hand. TIconv owns
 * one iconv descriptor and converts through a 256-byte chunk. It stops at the first sequence it
 * cannot convert and leaves that sequence at the front of the input. Both converters loop on that
 * stop, either replacing the offending byte or character and resuming, or giving up. DecodeUtf8
 * tells how far to skip, and AppendUtf8 writes single code points.
 */
#include "TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace acquisition {

namespace {

class TIconv {
 public:
  TIconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("Cannot convert from ") + from + " to " + to + ": " +
                               std::strerror(errno));
    }
  }
  ~TIconv() { iconv_close(handle_); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  // Converts as much of the input as it can, appending to out; returns false
  // at a sequence it cannot convert (left at the front of the input).
  bool Convert(std::string_view& input, std::string& out) {
    char chunk[256];
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    bool converted = true;
    while (inLeft > 0) {
      char* outPtr = chunk;
      size_t outLeft = sizeof chunk;
      // iconv moves `in` and `outPtr` past what it converted, so the chunk is appended even when
      // the call fails.
      const size_t result = iconv(handle_, &in, &inLeft, &outPtr, &outLeft);
      out.append(chunk, sizeof chunk - outLeft);
      if (result != static_cast<size_t>(-1)) {
        break;
      }
      // A full chunk is not an error: what fit is already in out, and the loop converts on.
      if (errno == E2BIG) {
        continue;
      }
      // EILSEQ (an invalid sequence) and EINVAL (a sequence cut off at the end) stop with false;
      // any other error throws.
      if (errno != EILSEQ && errno != EINVAL) {
        throw std::runtime_error(std::string("Cannot convert text: ") + std::strerror(errno));
      }
      converted = false;
      break;
    }
    // The unconverted rest goes back to the caller, starting at the sequence that stopped iconv.
    input = std::string_view(in, inLeft);
    return converted;
  }

 private:
  iconv_t handle_;
};

std::optional<std::string> ToWindows1252(std::string_view utf8, bool lossy) {
  TIconv converter("WINDOWS-1252", "UTF-8");
  std::string out;
  while (!converter.Convert(utf8, out)) {
    if (!lossy) {
      return std::nullopt;
    }
    // Skip the whole character when it is valid UTF-8, else the stray byte.
    size_t next = 0;
    // For example, 日 is three valid bytes with no Windows-1252 code, so one '?' replaces all
    // three; a lone 0xFF is skipped as one byte.
    if (!DecodeUtf8(utf8, next)) {
      next = 1;
    }
    out += '?';
    utf8.remove_prefix(next);
  }
  return out;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF cannot be encoded and become U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    c = Replacement;
  }
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& i) {
  if (i >= text.size()) {
    return std::nullopt;
  }
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  size_t extra = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // The lead needs `extra` more bytes after it, so a lone 0xE2 at the end fails here instead of
  // reading past the text.
  if (text.size() - i <= extra) {
    return std::nullopt;
  }
  for (size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return std::nullopt;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // For example, C0 80 decodes to 0, below the 0x80 a two-byte form must reach, and is rejected.
  constexpr char32_t Least[4] = {0, 0x80, 0x800, 0x10000};  // against overlong forms
  if (c < Least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return std::nullopt;
  }
  i += extra + 1;
  return c;
}

size_t CodePoints(std::string_view utf8) {
  size_t count = 0;
  for (const char c : utf8) {
    // Each byte that is not 10xxxxxx counts as one, so a stray lead byte counts and a stray
    // continuation byte does not.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++count;
    }
  }
  return count;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  TIconv converter("UTF-8", "WINDOWS-1252");
  std::string out;
  while (!converter.Convert(bytes, out)) {
    // The refused byte becomes the code point of its own value: 0x81 becomes U+0081, written as C2
    // 81.
    AppendUtf8(out, static_cast<unsigned char>(bytes.front()));
    bytes.remove_prefix(1);
  }
  return out;
}

std::optional<std::string> Utf8ToWindows1252(std::string_view utf8) {
  return ToWindows1252(utf8, false);
}

std::string Utf8ToWindows1252Lossy(std::string_view utf8) {
  // With lossy set, ToWindows1252 returns a string or throws, so the optional always holds a value
  // here.
  return *ToWindows1252(utf8, true);
}

}  // namespace acquisition
