// Text of the sample and log lines, in UTF-8.
//
// The fields follow the program's own rules, not printf's: the volts are
// rounded half away from zero from 18 significant digits, NaN prints "NAN",
// the hexadecimal word is upper case and padded with spaces, and the decimal
// separator is whatever single character the user's locale uses.
#pragma once

#include <cstdint>
#include <string>

namespace acquisition {

// "%2d": decimal, right-aligned in two columns.
std::string FormatIndex(int32_t index);

// "%10.7f": fixed, 7 decimals, right-aligned in ten columns.
std::string FormatVolts(double volts, char32_t decimalSeparator);

// The word in upper-case hexadecimal without leading zeros, right-aligned in
// eight columns with spaces: 0x10FA0 gives "   10FA0".
std::string FormatHexWord(uint32_t word);

// "Ch %2d: %10.7f V " and the hexadecimal field above
std::string SampleLine(int32_t index, uint32_t word, char32_t decimalSeparator);

// "--- beyond Depth: " and the sample line
std::string BeyondDepthLine(int32_t index, uint32_t word, char32_t decimalSeparator);

// "Error, FIFO has wrong amount of data: %u != %u"
std::string WrongCountLine(uint32_t count, uint32_t expected);

// "...skipping remaining readings (%d)"
std::string SkippingLine(int64_t remaining);

}  // namespace acquisition
