/*
 * These are the fuzz harnesses' shared checks. Fail reports a broken property and aborts, and
 * CheckUtf8 rejects zero bytes and malformed UTF-8. CheckSampleLine parses a sample line field by
 * field (prefix, right-aligned index, volts, " V ", hex) and compares each field with the board
 * word it came from. Widths are counted in code points, so a multibyte decimal separator takes one
 * column.
 */
#include "LineShape.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "FuzzInput.h"
#include "SampleDecoding.h"

namespace fuzz {

void Fail(const std::string& what) {
  std::fprintf(stderr, "property violated: %s\n", what.c_str());
  std::abort();
}

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Counts code points by skipping continuation bytes (10xxxxxx): one ASCII byte plus a two-byte
// character count 2.
size_t Columns(std::string_view text) {
  size_t n = 0;
  for (const char c : text) {
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }
  return n;
}

// A right-aligned field: spaces only when the text is narrower than width.
std::string_view Unpad(std::string_view field, size_t width, const std::string& line) {
  const size_t start = field.find_first_not_of(' ');
  Check(start != std::string_view::npos, "empty field: " + line);
  const std::string_view text = field.substr(start);
  // A padded field must fill the width exactly: with width 2, " 7" passes and "  7" fails.
  Check(start == 0 || Columns(field) == width, "padding beyond the width: " + line);
  Check(Columns(text) <= width || start == 0, "padded wide field: " + line);
  return text;
}

}  // namespace

void CheckUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    Check(c != 0, "zero byte in text");
    // n is the number of continuation bytes to follow; 9 marks a byte no sequence can start with,
    // such as a stray continuation byte or 0xF8 and up.
    size_t n = c < 0x80             ? 0
               : (c & 0xE0) == 0xC0 ? 1
               : (c & 0xF0) == 0xE0 ? 2
               : (c & 0xF8) == 0xF0 ? 3
                                    : 9;
    // 0xC0 and 0xC1 start only overlong two-byte forms, and leads above 0xF4 go past U+10FFFF.
    Check(n != 9 && c != 0xC0 && c != 0xC1 && c <= 0xF4, "invalid UTF-8 lead byte");
    for (size_t k = 1; k <= n; ++k) {
      // Checking i + k first keeps a sequence cut off at the text's end from passing.
      Check(i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80,
            "invalid UTF-8 continuation");
    }
    i += n + 1;
  }
}

void CheckSampleLine(const std::string& line, int32_t index, uint32_t word,
                     const std::string& separator, bool beyond) {
  std::string_view rest = line;
  const std::string_view prefix = beyond ? "--- beyond Depth: Ch " : "Ch ";
  Check(rest.substr(0, prefix.size()) == prefix, "prefix: " + line);
  rest.remove_prefix(prefix.size());

  // Index field.
  const size_t colon = rest.find(": ");
  Check(colon != std::string_view::npos, "no colon: " + line);
  // The index is right-aligned in two columns: "Ch  5: " holds index 5.
  const std::string_view indexText = Unpad(rest.substr(0, colon), 2, line);
  Check(std::string(indexText) == std::to_string(index), "index field: " + line);
  rest.remove_prefix(colon + 2);

  // Volts field, up to " V ".
  const size_t v = rest.find(" V ");
  Check(v != std::string_view::npos, "no unit: " + line);
  const std::string_view volts = Unpad(rest.substr(0, v), 10, line);
  const double expected = acquisition::SampleToVolts(word);
  // A word whose volts are NaN must show "NAN" in the volts field.
  if (std::isnan(expected)) {
    Check(volts == "NAN", "NaN field: " + line);
  } else {
    std::string_view number = volts;
    const bool negative = !number.empty() && number.front() == '-';
    if (negative) {
      number.remove_prefix(1);
    }
    const size_t sep = number.find(separator);
    // sep > 0 requires at least one integer digit before the separator, as in "0.5000000".
    Check(sep != std::string_view::npos && sep > 0, "separator: " + line);
    const std::string_view whole = number.substr(0, sep);
    const std::string_view decimals = number.substr(sep + separator.size());
    Check(decimals.size() == 7, "seven decimals: " + line);
    // A lone "0" is allowed; "05" is not.
    Check(whole.size() == 1 || whole.front() != '0', "leading zero: " + line);
    for (const char c : whole) {
      Check(IsDigit(c), "integer digits: " + line);
    }
    for (const char c : decimals) {
      Check(IsDigit(c), "decimal digits: " + line);
    }
    // The digits are rebuilt with a '.' in place of the shown separator before strtod parses them.
    const double value =
        std::strtod((std::string(whole) + "." + std::string(decimals)).c_str(), nullptr);
    // An expected value of -0.0 is not below zero, so its line must show no '-'.
    Check(negative == (expected < 0), "sign: " + line);
    // The tolerance is half the seventh decimal: an expected 0.12345674 printed as 0.1234567
    // differs by 0.4e-7 and passes.
    Check(std::fabs(value - std::fabs(expected)) <= 0.5e-7 + 1e-12, "value: " + line);
  }
  rest.remove_prefix(v + 3);

  // Hexadecimal field: the whole rest of the line.
  Check(Columns(rest) == 8 || (rest.size() == 8), "hex width: " + line);
  const std::string_view hex = Unpad(rest, 8, line);
  // As with the volts, there are no leading zeros, so word 0 shows as seven spaces and "0".
  Check(hex.size() == 1 || hex.front() != '0', "hex leading zero: " + line);
  for (const char c : hex) {
    Check(IsDigit(c) || (c >= 'A' && c <= 'F'), "hex digits: " + line);
  }
  Check(std::strtoul(std::string(hex).c_str(), nullptr, 16) == word, "hex value: " + line);
}

}  // namespace fuzz
