// FIFO words and their conversion to volts.
#pragma once

#include <cstdint>

namespace acquisition {

// A word from the FIFO data register: sample in bits 0-15 (signed), range code
// in bits 16-18, bits 19-31 not interpreted.
using TFifoWord = uint32_t;

int16_t SampleOf(TFifoWord word);
unsigned RangeCodeOf(TFifoWord word);

// The volts the word stands for, under the range code the word carries itself.
// The product of sample and scale is rounded twice, first to a 64-bit
// significand and then to double (both to nearest, ties to even), as the
// board's original software computed it in extended precision.
double SampleToVolts(TFifoWord word);

}  // namespace acquisition
