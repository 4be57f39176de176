/*
 * Formats doubles as fixed decimals with std::to_chars, which ignores the locale, and clamps times
 * for records.
 */
#include "Decimal.h"

#include <charconv>
#include <cmath>

namespace common {

std::string FixedDecimal(double value, int decimals) {
  if (!std::isfinite(value)) {
    return "0";
  }
  char buffer[400];  // the largest double in fixed notation has 309 digits
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // A value of -0.0004 with 3 decimals gives "-0.000", which has no nonzero digit, so the sign is
  // dropped and "0.000" returned.
  if (text.starts_with('-') && text.find_first_of("123456789") == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

std::string FixedSeconds(double seconds) {
  return FixedDecimal(seconds, 3);
}

double NonNegativeSeconds(double seconds) {
  return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

}  // namespace common
