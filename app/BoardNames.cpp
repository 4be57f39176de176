/*
 * Converts board names from Windows-1252 to UTF-8. A local TIconv owns the iconv descriptor, and
 * one buffer sized for the whole input takes each call's output. When iconv refuses a byte, that
 * byte is written as the code point of its own value, and conversion resumes after it.
 */
#include "BoardNames.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "LineFormat.h"

namespace runcontrol {

namespace {

class TIconv {
 public:
  TIconv(const char* to, const char* from) : Handle_(iconv_open(to, from)) {
    if (Handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("Cannot convert board names from ") + from + ": " +
                               std::strerror(errno));
    }
  }
  ~TIconv() { iconv_close(Handle_); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  iconv_t Get() const { return Handle_; }

 private:
  iconv_t Handle_;
};

}  // namespace

std::string Windows1252ToUtf8(std::string_view bytes) {
  TIconv converter("UTF-8", "WINDOWS-1252");
  std::string out;
  // Every byte becomes at most three UTF-8 bytes.
  std::string chunk(3 * bytes.size() + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = chunk.data();
    size_t outLeft = chunk.size();
    // On failure iconv has advanced `in` to the refused byte, and everything before it is already
    // in the chunk.
    const size_t result = iconv(converter.Get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk.data(), chunk.size() - outLeft);
    if (result != static_cast<size_t>(-1)) {
      break;
    }
    // Any other error, E2BIG included, throws.
    if (errno != EILSEQ && errno != EINVAL) {
      throw std::runtime_error(std::string("Cannot convert a board name: ") + std::strerror(errno));
    }
    // For example, 0x8D becomes U+008D (C2 8D); the byte is then skipped and the rest converted.
    acquisition::AppendUtf8(out, static_cast<unsigned char>(*in));
    ++in;
    --inLeft;
  }
  return out;
}

}  // namespace runcontrol
