#include "Trace.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace simulator {

int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

TTraceLine::TTraceLine(int64_t us, TOperation operation) {
  text_.reserve(96);
  Signed(us);
  text_ += ' ';
  text_ += OperationNames[static_cast<size_t>(operation)];
}

TTraceLine& TTraceLine::Signed(int64_t value) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (!text_.empty()) {
    text_ += ' ';
  }
  text_.append(buffer, r.ptr);
  return *this;
}

namespace {

void AppendHex(std::string& out, uint32_t value, int minDigits) {
  constexpr char Digits[] = "0123456789ABCDEF";
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = Digits[value & 0xF];
    value >>= 4;
  } while (value != 0 || n < minDigits);
  out += "0x";
  while (n > 0) {
    out += buffer[--n];
  }
}

}  // namespace

TTraceLine& TTraceLine::Hex(uint32_t value) {
  text_ += ' ';
  AppendHex(text_, value, 8);
  return *this;
}

TTraceLine& TTraceLine::Offset(uint32_t value) {
  text_ += ' ';
  AppendHex(text_, value, 2);
  return *this;
}

TTraceLine& TTraceLine::Real(double value) {
  // to_chars never consults the locale, unlike printf under setlocale(LC_ALL, "").
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  text_ += ' ';
  text_.append(buffer, r.ptr);
  return *this;
}

TTraceLine& TTraceLine::Arrow() {
  text_ += " ->";
  return *this;
}

TTraceLine& TTraceLine::Field(std::string_view key) {
  text_ += ' ';
  text_ += key;
  text_ += '=';
  return *this;
}

TTraceLine& TTraceLine::Raw(std::string_view text) {
  text_ += text;
  return *this;
}

TTraceLine& TTraceLine::Quoted(std::string_view bytes) {
  constexpr char Digits[] = "0123456789ABCDEF";
  text_ += '"';
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      text_ += '\\';
      text_ += c;
    } else if (b >= 0x20 && b < 0x7F) {
      text_ += c;
    } else {
      text_ += "\\x";
      text_ += Digits[b >> 4];
      text_ += Digits[b & 0xF];
    }
  }
  text_ += '"';
  return *this;
}

const std::string& TTraceLine::Text() {
  if (text_.empty() || text_.back() != '\n') {
    text_ += '\n';
  }
  return text_;
}

TTraceFile::~TTraceFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

std::string TTraceFile::Open(const std::string& path) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    return path + ": cannot be opened for the trace (" + std::strerror(errno) + ")";
  }
  return {};
}

void TTraceFile::Write(std::string_view line) const {
  // O_APPEND makes each write land whole at the end, even with other writers.
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace simulator
