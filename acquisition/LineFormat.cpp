/*
 * Builds the sample and log lines from fixed-width fields. Numbers come from to_chars, free of
 * locale, and RightAlign pads by code points so a multibyte separator takes one column.
 * FormatVolts rounds through SevenDecimalDigits, which works on the value's 18-digit decimal text.
 * SampleLine converts the word with SampleToVolts and joins the fields.
 */
#include "LineFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "SampleDecoding.h"
#include "TextCodec.h"

namespace acquisition {

namespace {

template <typename TInt>
std::string Decimal(TInt value) {
  // 24 bytes hold any 64-bit integer with its sign (at most 20 characters).
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string RightAlign(std::string text, size_t width) {
  const size_t columns = CodePoints(text);
  if (columns < width) {
    text.insert(0, width - columns, ' ');
  }
  return text;
}

// |value| rounded to 7 decimals as a string of digits without separator (at
// least 8 digits): 18 significant digits first, then half away from zero.
std::string SevenDecimalDigits(double magnitude) {
  char buffer[40];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 17);
  // "d.ddddddddddddddddde[+-]XX": 18 digits, then the decimal exponent.
  const std::string_view text(buffer, result.ptr);
  const size_t e = text.find('e');
  std::string digits;
  digits += text[0];
  digits.append(text.substr(2, e - 2));
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exponent);

  // Digit p has weight 10^(exponent - p); the seventh decimal is p = exponent + 7.
  const long keep = static_cast<long>(exponent) + 8;
  std::string kept;
  bool roundUp = false;
  // Example: 5e-8 has exponent −8, so keep is 0. The leading 5 rounds up, and padding plus the
  // carry give 00000001, that is 0.0000001. Smaller exponents give zero.
  if (keep <= 0) {
    roundUp = keep == 0 && digits[0] >= '5';
  } else if (keep >= static_cast<long>(digits.size())) {
    kept = digits;
    kept.append(static_cast<size_t>(keep) - digits.size(), '0');
  } else {
    kept = digits.substr(0, static_cast<size_t>(keep));
    roundUp = digits[static_cast<size_t>(keep)] >= '5';
  }
  if (kept.size() < 8) {
    kept.insert(0, 8 - kept.size(), '0');
  }
  if (roundUp) {
    size_t i = kept.size();
    // A carry through nines lengthens the string: 9.99999996 keeps 99999999, rounds to 100000000
    // and prints 10.0000000.
    while (i > 0 && kept[i - 1] == '9') {
      kept[--i] = '0';
    }
    if (i == 0) {
      kept.insert(0, 1, '1');
    } else {
      ++kept[i - 1];
    }
  }
  return kept;
}

}  // namespace

std::string FormatIndex(int32_t index) {
  return RightAlign(Decimal(index), 2);
}

std::string FormatVolts(double volts, char32_t decimalSeparator) {
  std::string text;
  if (std::isnan(volts)) {
    text = "NAN";
  } else {
    if (volts < 0) {
      text += '-';
    }
    if (std::isinf(volts)) {
      text += "INF";
    } else {
      const std::string digits = SevenDecimalDigits(std::fabs(volts));
      // All digits but the last seven form the integer part, at least one digit since kept has
      // eight or more.
      text.append(digits, 0, digits.size() - 7);
      AppendUtf8(text, decimalSeparator);
      text.append(digits, digits.size() - 7, 7);
    }
  }
  return RightAlign(std::move(text), 10);
}

std::string FormatHexWord(uint32_t word) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string text;
  // The loop runs once for zero, so zero prints "0".
  do {
    text.insert(text.begin(), Digits[word & 0xF]);
    word >>= 4;
  } while (word != 0);
  return RightAlign(std::move(text), 8);
}

std::string SampleLine(int32_t index, uint32_t word, char32_t decimalSeparator) {
  return "Ch " + FormatIndex(index) + ": " + FormatVolts(SampleToVolts(word), decimalSeparator) +
         " V " + FormatHexWord(word);
}

std::string BeyondDepthLine(int32_t index, uint32_t word, char32_t decimalSeparator) {
  return "--- beyond Depth: " + SampleLine(index, word, decimalSeparator);
}

std::string WrongCountLine(uint32_t count, uint32_t expected) {
  return "Error, FIFO has wrong amount of data: " + Decimal(count) + " != " + Decimal(expected);
}

std::string SkippingLine(int64_t remaining) {
  return "...skipping remaining readings (" + Decimal(remaining) + ")";
}

}  // namespace acquisition
