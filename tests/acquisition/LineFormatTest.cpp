/*
 * Checks the text of the cycle's pane lines against fixed expectations. A sample line is the
 * channel index in two columns, then the volts from FormatVolts in at least ten columns with seven
 * decimals, then the raw word in upper-case hex right-aligned in eight. The log lines show their
 * counts as plain decimals.
 */
#include <gtest/gtest.h>

#include <limits>

#include "LineFormat.h"

using namespace acquisition;

namespace {

// 0x10FA0 reads as code 1 and 4000 counts, 4000 * 0.0003125 = 1.25 V. 0x8000 under code 0 is
// -32768 * 0.00075 = -24.576, one column wider than the field, and 0xFFFFFFFF keeps all eight hex
// digits though only its low bits set the value.
TEST(SampleLine, WorkedLines) {
  struct TRow {
    uint32_t word;
    const char* line;
  };
  // clang-format off
  const TRow rows[] = {
      {0x00010FA0, "Ch  3:  1.2500000 V    10FA0"},
      {0x00003E80, "Ch  3: 12.0000000 V     3E80"},
      {0x0001C180, "Ch  3: -5.0000000 V    1C180"},
      {0x00073E80, "Ch  3: 10.0000000 V    73E80"},
      {0x00008000, "Ch  3: -24.5760000 V     8000"},   // wider than ten columns
      {0xFFFFFFFF, "Ch  3: -0.0006250 V FFFFFFFF"},
      {0x12340000, "Ch  3:  0.0000000 V 12340000"},
      {0x00060000, "Ch  3:        NAN V    60000"},
      {0x00020019, "Ch  3:  0.0039063 V    20019"},    // exact half rounds away from zero
      {0x0002FFE7, "Ch  3: -0.0039063 V    2FFE7"},
      {0x00026AE5, "Ch  3:  4.2757812 V    26AE5"},    // product rounded twice
      {0x0002254D, "Ch  3:  1.4920313 V    2254D"},
      {0x00000000, "Ch  3:  0.0000000 V        0"},    // hex field keeps one digit
      {0x00007FFF, "Ch  3: 24.5752500 V     7FFF"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(SampleLine(3, row.word, U'.'), row.line) << std::hex << row.word;
  }
}

// The index field is two columns wide: -1 fits, and 123 widens the line instead of being cut.
TEST(SampleLine, IndexFieldAndBeyondDepthPrefix) {
  EXPECT_EQ(SampleLine(0, 0x00010FA0, U'.'), "Ch  0:  1.2500000 V    10FA0");
  EXPECT_EQ(SampleLine(31, 0x00010FA0, U'.'), "Ch 31:  1.2500000 V    10FA0");
  EXPECT_EQ(SampleLine(-1, 0x00010FA0, U'.'), "Ch -1:  1.2500000 V    10FA0");
  EXPECT_EQ(SampleLine(123, 0x00010FA0, U'.'), "Ch 123:  1.2500000 V    10FA0");
  EXPECT_EQ(BeyondDepthLine(16, 0x00060000, U'.'),
            "--- beyond Depth: Ch 16:        NAN V    60000");
}

// The separator is written as UTF-8 but counts as one column, so even a four-byte character leaves
// the same single leading space.
TEST(FormatVolts, DecimalSeparatorIsAnySingleCharacter) {
  struct TRow {
    char32_t separator;
    const char* text;
  };
  // clang-format off
  const TRow rows[] = {
      {U'.',     " 1.2500000"},
      {U',',     " 1,2500000"},
      {U'\u066B', " 1\u066B2500000"},  // Arabic decimal separator: two bytes, one column
      {U'\U0001F600', " 1\U0001F6002500000"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(FormatVolts(1.25, row.separator), row.text);
  }
}

// Values are rounded to seven decimals and right-aligned in ten columns. NaN prints without a
// sign, while -INF keeps its minus.
TEST(FormatVolts, RoundingAndWidth) {
  struct TRow {
    double volts;
    const char* text;
  };
  // clang-format off
  const TRow rows[] = {
      {0.0,                    " 0.0000000"},
      {0.00000005,             " 0.0000000"},   // the nearest double lies just below the half
      {-0.0000001,             "-0.0000001"},
      {0.99999996,             " 1.0000000"},   // carry into the integer part
      {9.99999996,             "10.0000000"},   // fills the ten columns
      {-99.99999996,           "-100.0000000"}, // wider values take the room they need
      {1e-300,                 " 0.0000000"},
      {1e20,                   "100000000000000000000.0000000"},
      {std::numeric_limits<double>::quiet_NaN(),  "       NAN"},
      {-std::numeric_limits<double>::quiet_NaN(), "       NAN"},  // no sign
      {std::numeric_limits<double>::infinity(),   "       INF"},
      {-std::numeric_limits<double>::infinity(),  "      -INF"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(FormatVolts(row.volts, U'.'), row.text) << row.volts;
  }
}

// Counts print as unsigned decimals, so 0x90000000 shows as 2415919104 rather than as a negative
// number.
TEST(LogLines, Texts) {
  EXPECT_EQ(WrongCountLine(0, 16), "Error, FIFO has wrong amount of data: 0 != 16");
  EXPECT_EQ(WrongCountLine(0x90000000, 16),
            "Error, FIFO has wrong amount of data: 2415919104 != 16");
  EXPECT_EQ(WrongCountLine(0xFFFFFFFF, 8), "Error, FIFO has wrong amount of data: 4294967295 != 8");
  EXPECT_EQ(SkippingLine(8), "...skipping remaining readings (8)");
  EXPECT_EQ(SkippingLine(2147483616), "...skipping remaining readings (2147483616)");
}

}  // namespace
