#include "DecimalSeparator.h"

namespace cli {

namespace {

constexpr char32_t Replacement = U'\uFFFD';

}  // namespace

char32_t DecimalSeparatorFrom(const char* decimalPoint) {
  if (decimalPoint == nullptr || *decimalPoint == '\0') {
    return U'.';
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(decimalPoint);
  const unsigned lead = bytes[0];
  int trailing = 0;
  char32_t c = 0;
  char32_t least = 0;  // the smallest value of this length, against overlong forms
  if (lead < 0x80) {
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    trailing = 1, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    trailing = 2, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    trailing = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return Replacement;
  }
  for (int i = 1; i <= trailing; ++i) {
    // A terminating zero byte fails this test too, so the loop never reads past it.
    if ((bytes[i] & 0xC0) != 0x80) {
      return Replacement;
    }
    c = (c << 6) | (bytes[i] & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return Replacement;
  }
  return c;
}

}  // namespace cli
