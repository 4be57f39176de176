// Numbers as text in the records, the same in every locale: the one
// formatter of fixed decimals behind the JSON, the JUnit file, the report
// and the stop text.
#pragma once

#include <string>

namespace common {

// `decimals` digits after a '.', whatever the locale; a value that is not
// finite is "0", and one that rounds to zero has no sign.
std::string FixedDecimal(double value, int decimals);

// Seconds with millisecond digits, "12.345": the times of the JSON records,
// the JUnit file and the report's plots.
std::string FixedSeconds(double seconds);

// A time in seconds as records give it: not finite or negative is 0.
double NonNegativeSeconds(double seconds);

}  // namespace common
