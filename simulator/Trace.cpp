/*
 * Builds one trace line in text_. The constructor writes the time and the operation name. Each
 * appender adds a space and its value, except Raw, which appends its text as is, and Field, which
 * leaves "key=" for the next value. Text adds the closing newline once. Numbers go through
 * to_chars or hand-made hex, so the output does not depend on the locale.
 */
#include "Trace.h"

#include <time.h>

#include <charconv>

namespace simulator {

int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Example: 2 s and 1,500,999 ns give 2,001,500 us.
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

TTraceLine::TTraceLine(int64_t us, TOperation operation) {
  text_.reserve(96);
  // While text_ is empty, Signed adds no space, so the line starts with the time.
  Signed(us);
  text_ += ' ';
  text_ += OperationNames[static_cast<size_t>(operation)];
}

TTraceLine& TTraceLine::Signed(int64_t value) {
  char buffer[24];
  // 24 bytes hold any int64_t in decimal, sign included, so the conversion cannot run out of room.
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
    // Example: a quote becomes \", a tab becomes \x09, and byte 0xE9 becomes \xE9.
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
  // Calling Text again adds no second newline.
  if (text_.empty() || text_.back() != '\n') {
    text_ += '\n';
  }
  return text_;
}

}  // namespace simulator
