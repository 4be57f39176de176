#include "SampleDecoding.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "RangeTable.h"

namespace acquisition {

namespace {

__extension__ typedef unsigned __int128 TUInt128;

int BitLength(TUInt128 v) {
  const auto high = static_cast<uint64_t>(v >> 64);
  if (high != 0) {
    return 128 - std::countl_zero(high);
  }
  return 64 - std::countl_zero(static_cast<uint64_t>(v));
}

// Rounds v to `bits` significant bits, to nearest with ties to even; returns
// the kept significand and adds the bits dropped to *exponent.
TUInt128 RoundToBits(TUInt128 v, int bits, int* exponent) {
  const int drop = BitLength(v) - bits;
  if (drop <= 0) {
    return v;
  }
  const TUInt128 one = 1;
  const TUInt128 kept = v >> drop;
  const TUInt128 rest = v & ((one << drop) - 1);
  const TUInt128 half = one << (drop - 1);
  TUInt128 rounded = kept;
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

int16_t SampleOf(TFifoWord word) {
  return static_cast<int16_t>(word & 0xFFFFu);
}

unsigned RangeCodeOf(TFifoWord word) {
  return (word >> 16) & 7u;
}

double SampleToVolts(TFifoWord word) {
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
  TUInt128 product = static_cast<TUInt128>(significand) * static_cast<unsigned>(std::abs(sample));

  product = RoundToBits(product, 64, &exponent);  // extended precision
  product = RoundToBits(product, 53, &exponent);  // double
  const double magnitude =
      std::ldexp(static_cast<double>(static_cast<uint64_t>(product)), exponent);
  return sample < 0 ? -magnitude : magnitude;
}

}  // namespace acquisition
