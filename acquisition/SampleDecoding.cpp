#include "SampleDecoding.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "RangeTable.h"

namespace acquisition {

namespace {

__extension__ typedef unsigned __int128 UInt128;

int BitLength(UInt128 v) {
  const auto high = static_cast<uint64_t>(v >> 64);
  if (high != 0) {
    return 128 - std::countl_zero(high);
  }
  return 64 - std::countl_zero(static_cast<uint64_t>(v));
}

// Rounds v to `bits` significant bits, to nearest with ties to even; returns
// the kept significand and adds the bits dropped to *exponent.
UInt128 RoundToBits(UInt128 v, int bits, int* exponent) {
  const int drop = BitLength(v) - bits;
  if (drop <= 0) {
    return v;
  }
  const UInt128 one = 1;
  const UInt128 kept = v >> drop;
  const UInt128 rest = v & ((one << drop) - 1);
  const UInt128 half = one << (drop - 1);
  UInt128 rounded = kept;
  if (rest > half || (rest == half && (kept & 1) != 0)) {
    rounded += 1;
  }
  *exponent += drop;
  // A carry out of the top bit (e.g. 0b111.. + 1) leaves bits + 1 bits; one
  // more shift is exact because the low bit is then 0.
  if (BitLength(rounded) > bits) {
    rounded >>= 1;
    *exponent += 1;
  }
  return rounded;
}

}  // namespace

int16_t SampleOf(FifoWord word) {
  return static_cast<int16_t>(word & 0xFFFFu);
}

unsigned RangeCodeOf(FifoWord word) {
  return (word >> 16) & 7u;
}

double SampleToVolts(FifoWord word) {
  const int32_t sample = SampleOf(word);
  const double scale = RangeScale[RangeCodeOf(word)];
  if (std::isnan(scale)) {
    return scale;
  }
  if (sample == 0 || scale == 0.0) {
    return 0.0;
  }
  // Exact product: |sample| < 2^16 times a 53-bit significand fits in 69 bits.
  int exponent = 0;
  const double fraction = std::frexp(scale, &exponent);  // scale = fraction * 2^exponent
  const auto significand = static_cast<uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  UInt128 product = static_cast<UInt128>(significand) * static_cast<unsigned>(std::abs(sample));

  product = RoundToBits(product, 64, &exponent);  // extended precision
  product = RoundToBits(product, 53, &exponent);  // double
  const double magnitude =
      std::ldexp(static_cast<double>(static_cast<uint64_t>(product)), exponent);
  return sample < 0 ? -magnitude : magnitude;
}

}  // namespace acquisition
