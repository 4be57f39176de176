// The trace line format that tests and users read.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ScratchFolder.h"
#include "Trace.h"

namespace {

using namespace simulator;

// A line is the index, then the C function name (GetName prints as BRD_GetNameA), then fields
// separated by single spaces, with "->" before the results and a newline at the end. Offset prints
// minimal hex, while Hex pads to eight uppercase digits. Real prints 0 as "0" and -2.5e-7 as
// "-2.5e-07". Quoted escapes the quote and the backslash, and writes a byte outside printable
// ASCII as \xHH, so 0xB1 becomes \xB1 and a newline becomes \x0A, while a space stays as it is.
TEST(TraceLineTest, FieldsHaveTheirDocumentedForm) {
  struct TRow {
    std::string line;
    std::string expected;
  };
  // clang-format off
  const TRow rows[] = {
      {TTraceLine(12, TOperation::GetHighestBoardIndex).Arrow().Signed(-1).Text(),
       "12 BRD_GetHighestBoardIndex -> -1\n"},
      {TTraceLine(5, TOperation::In32).Signed(0).Offset(0x28).Arrow().Hex(0x10).Text(),
       "5 PIO_In32 0 0x28 -> 0x00000010\n"},
      {TTraceLine(5, TOperation::Out32).Signed(-1).Offset(0x123).Hex(0xABCDEF12).Arrow().Hex(1).Text(),
       "5 PIO_Out32 -1 0x123 0xABCDEF12 -> 0x00000001\n"},
      {TTraceLine(7, TOperation::SetRate).Signed(0).Signed(0).Real(0.0).Arrow().Hex(0).Text(),
       "7 ADC_SetRate 0 0 0 -> 0x00000000\n"},
      {TTraceLine(7, TOperation::SetRate).Signed(0).Signed(3).Real(-2.5e-7).Arrow().Hex(0).Text(),
       "7 ADC_SetRate 0 3 -2.5e-07 -> 0x00000000\n"},
      {TTraceLine(9, TOperation::GetName).Signed(1).Signed(260).Arrow().Hex(0).Field("length").Raw("6")
           .Field("name").Quoted("a\xB1\"\\\n ").Text(),
       "9 BRD_GetNameA 1 260 -> 0x00000000 length=6 name=\"a\\xB1\\\"\\\\\\x0A \"\n"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(row.line, row.expected);
  }
}

// Real must print a '.' whatever the C locale says. If any locale cannot be compiled, the test is
// skipped rather than failed.
TEST(TraceLineTest, RealsIgnoreTheLocale) {
  struct TRow {
    std::string source;     // locale source, compiled for UTF-8 here
    std::string separator;  // its decimal point
  };
  // clang-format off
  const TRow rows[] = {
      {"de_DE", ","},
      {"fr_FR", ","},
      {"ps_AF", "\u066B"},  // two bytes in UTF-8
  };
  // clang-format on
  // The machine need not have these locales installed: compile them into a
  // folder of our own and point LOCPATH at it.
  const std::string folder = support::NewScratchFolder("trace-locales");
  for (const TRow& row : rows) {
    const std::string locale = row.source + ".UTF-8";
    const std::string compile = "localedef -i " + row.source + " -f UTF-8 " + std::string(folder) +
                                "/" + locale + " >/dev/null 2>&1";
    if (std::system(compile.c_str()) != 0) {
      GTEST_SKIP() << "cannot compile the locale " << locale << " here";
    }
  }
  // LOCPATH makes setlocale look in the scratch folder, where the compiled locales were placed.
  setenv("LOCPATH", folder.c_str(), 1);
  for (const TRow& row : rows) {
    const std::string locale = row.source + ".UTF-8";
    ASSERT_NE(std::setlocale(LC_ALL, locale.c_str()), nullptr) << locale;
    // This confirms each locale really uses another separator (a comma, or a two-byte one);
    // otherwise the Real check below would pass without testing anything.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), row.separator) << locale;
    EXPECT_EQ(TTraceLine(1, TOperation::SetRate).Real(1234.5).Text(), "1 ADC_SetRate 1234.5\n")
        << locale;
  }
  // Restoring the "C" locale and clearing LOCPATH keeps later tests in the same process from
  // running under a changed locale.
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  std::system(("rm -rf " + folder).c_str());
  // NaN is printed as lowercase "nan".
  EXPECT_EQ(TTraceLine(1, TOperation::SetRate).Real(NAN).Text(), "1 ADC_SetRate nan\n");
}

// Two successive readings must be positive and must not go backwards.
TEST(TraceLineTest, ClockIsMonotonicMicroseconds) {
  const int64_t a = MonotonicMicroseconds();
  const int64_t b = MonotonicMicroseconds();
  EXPECT_GT(a, 0);
  EXPECT_GE(b, a);
}

}  // namespace
