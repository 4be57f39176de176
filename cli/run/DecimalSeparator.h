// The decimal separator of the sample lines: one character, the first of the
// locale's decimal point.
#pragma once

namespace cli {

// decimalPoint as localeconv() gives it, read as UTF-8: '.' when null or
// empty, U+FFFD when its first character is not well-formed UTF-8.
char32_t DecimalSeparatorFrom(const char* decimalPoint);

}  // namespace cli
