#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "LineFormat.h"
#include "RangeTable.h"
#include "SampleDecoding.h"

using namespace acquisition;

namespace {

TEST(RangeScale, IsMagnitudeOver16000WithReservedNaN) {
  struct TRow {
    int code;
    double voltsPerCount;
    const char* label;
  };
  // clang-format off
  const TRow rows[] = {
      {0, 0.00075,        "\u00B112V"},
      {1, 0.0003125,      "\u00B15V"},
      {2, 0.00015625,     "\u00B12.5V"},
      {3, 0.000078125,    "\u00B11.25V"},
      {4, 0.0000390625,   "\u00B1.625V"},
      {5, 0.00001953125,  "\u00B1.3125V"},
      {7, 0.000625,       "\u00B110V"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(RangeScale[row.code], row.voltsPerCount) << row.code;
    EXPECT_EQ(RangeLabels[row.code], row.label) << row.code;
  }
  EXPECT_EQ(std::bit_cast<uint64_t>(RangeScale[6]), 0xFFF8000000000000ull);
  EXPECT_EQ(RangeLabels[6], "(reserved)");
}

TEST(SampleToVolts, SignExtendsAndUsesTheWordsOwnCode) {
  struct TRow {
    uint32_t word;
    double volts;
  };
  // clang-format off
  const TRow rows[] = {
      {0x00010FA0, 1.25},       // 4000 counts, code 1
      {0x0001C180, -5.0},       // -16000 counts, code 1
      {0x00008000, -24.576},    // most negative count under code 0
      {0x00007FFF, 24.57525},   // most positive count under code 0: no clipping
      {0x12340000, 0.0},        // bits 19-31 ignored
      {0x00040000, 0.0},
      {0xFFFFFFFF, -0.000625},  // -1 count, code 7
      {0x00020019, 0.00390625},
      {0x0002FFE7, -0.00390625},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_DOUBLE_EQ(SampleToVolts(row.word), row.volts) << std::hex << row.word;
  }
}

TEST(SampleToVolts, ReservedCodeGivesNaNWhateverTheSample) {
  for (const uint32_t word : {0x00060000u, 0x00067FFFu, 0x00068000u, 0xFFFEFFFFu}) {
    EXPECT_TRUE(std::isnan(SampleToVolts(word))) << std::hex << word;
  }
}

// The product is rounded to a 64-bit significand, then to double. Where the
// platform has an x87-style long double, that is exactly what it computes.
TEST(SampleToVolts, MatchesExtendedPrecisionForEveryWord) {
  if constexpr (std::numeric_limits<long double>::digits != 64) {
    GTEST_SKIP() << "long double is not 64-bit extended precision here";
  } else {
    int mismatches = 0;
    for (uint32_t word = 0; word < 0x80000; ++word) {
      if ((word >> 16) == 6) {
        continue;
      }
      const long double product = static_cast<long double>(SampleOf(word)) *
                                  static_cast<long double>(RangeScale[RangeCodeOf(word)]);
      if (SampleToVolts(word) != static_cast<double>(product)) {
        ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// A single rounding of the product gives another seventh decimal for exactly
// sixteen samples, all in codes 2, 3 and 4.
TEST(SampleToVolts, DoubleRoundingChangesSixteenLines) {
  int differing = 0;
  for (uint32_t word = 0; word < 0x80000; ++word) {
    const double once = SampleOf(word) * RangeScale[RangeCodeOf(word)];
    if (FormatVolts(once, U'.') != FormatVolts(SampleToVolts(word), U'.')) {
      ++differing;
      const unsigned code = RangeCodeOf(word);
      EXPECT_TRUE(code >= 2 && code <= 4) << std::hex << word;
    }
  }
  EXPECT_EQ(differing, 16);

  // The two documented words, rounded once, would show other lines.
  EXPECT_EQ(FormatVolts(27365 * RangeScale[2], U'.'), " 4.2757813");
  EXPECT_EQ(FormatVolts(9549 * RangeScale[2], U'.'), " 1.4920312");
}

}  // namespace
