/*
 * Takes the first UTF-8 character of the decimal point: '.' when null or empty, U+FFFD when
 * malformed.
 */
#include "DecimalSeparator.h"

#include <cstring>
#include <string_view>

#include "TextCodec.h"

namespace cli {

char32_t DecimalSeparatorFrom(const char* decimalPoint) {
  if (decimalPoint == nullptr || *decimalPoint == '\0') {
    return U'.';
  }
  size_t i = 0;
  return acquisition::DecodeUtf8(std::string_view(decimalPoint, std::strlen(decimalPoint)), i)
      .value_or(U'\uFFFD');
}

}  // namespace cli
