#include <gtest/gtest.h>

#include <cstdint>

#include "DecimalSeparator.h"

namespace {

TEST(DecimalSeparatorFrom, TakesTheFirstUtf8Character) {
  struct TRow {
    const char* decimalPoint;
    char32_t separator;
  };
  // clang-format off
  const TRow rows[] = {
      {nullptr,              U'.'},
      {"",                   U'.'},
      {".",                  U'.'},
      {",",                  U','},
      {",.",                 U','},       // only the first character
      {"\xD9\xAB",           U'\u066B'},  // Arabic decimal separator, two bytes
      {"\xE2\x80\xA4x",      U'\u2024'},  // three bytes, then more
      {"\xF0\x9F\x98\x80",   U'\U0001F600'},
      {"\xC3",               U'\uFFFD'},  // cut short by the end
      {"\xE2\x80",           U'\uFFFD'},
      {"\x80",               U'\uFFFD'},  // a continuation byte first
      {"\xC0\xAE",           U'\uFFFD'},  // overlong '.'
      {"\xE0\x80\xAE",       U'\uFFFD'},  // overlong '.'
      {"\xED\xA0\x80",       U'\uFFFD'},  // a surrogate
      {"\xF4\x90\x80\x80",   U'\uFFFD'},  // beyond U+10FFFF
      {"\xFF",               U'\uFFFD'},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(static_cast<uint32_t>(cli::DecimalSeparatorFrom(row.decimalPoint)),
              static_cast<uint32_t>(row.separator))
        << (row.decimalPoint ? row.decimalPoint : "(null)");
  }
}

}  // namespace
