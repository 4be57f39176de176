/*
 * Models one simulated board behind register reads and writes: a write to a converter register
 * runs Convert, which turns the applied signal plus the input's imperfections into a 16-bit code
 * tagged with its range and pushes it into a ring FIFO. StartCycle empties the FIFO and takes on
 * the cycle's faults. The first count or data read after it runs Settle once, so shortfall and
 * excess land after all of the cycle's conversions. Data reads pop the ring, and the words they
 * deliver are kept so a frozen cycle can give them back.
 */
#include "Board.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace simulator {

int16_t ToCounts(double volts, uint32_t rangeCode) {
  if (rangeCode == ReservedRangeCode || rangeCode > 7 || std::isnan(volts)) {
    return 0;
  }
  // Range code 1 is ±5 V, so 1 V gives 1 × 16000 / 5 = 3200 counts, while 12 V on range 3 gives
  // 153600 and saturates at 32767.
  const double counts = std::round(volts * 16000.0 / RangeMagnitude[rangeCode]);
  if (counts >= 32767.0) {
    return 32767;
  }
  if (counts <= -32768.0) {
    return -32768;
  }
  return static_cast<int16_t>(counts);
}

// A depth of 0 becomes a one-word ring, so the modulo in Push and Pop never divides by zero.
TBoard::TBoard(const TBoardSetup& setup, uint32_t index, uint64_t seed)
    : setup_(setup), index_(index), seed_(seed), fifo_(setup.depth == 0 ? 1 : setup.depth) {}

void TBoard::Reset() {
  head_ = size_ = 0;
  latch_ = 0;
  differential_ = false;
  settled_ = true;
  cycleWords_.clear();
  delivered_.clear();
  // lost_ and cycle_ are left alone and keep counting across resets.
  previous_.clear();
}

void TBoard::StartCycle(uint64_t cycle, const TCycleFaults& faults) {
  cycle_ = cycle;
  faults_ = faults;
  head_ = size_ = 0;
  settled_ = false;
  cycleWords_.clear();
  conversions_ = 0;
  previousApplied_.reset();
  // After the swap, previous_ holds what the last cycle delivered, which a frozen cycle reads
  // back.
  previous_.swap(delivered_);
  delivered_.clear();
}

double TBoard::InputVolts(uint32_t converter, uint32_t channel, uint64_t cycle) const {
  const uint32_t k = converter * 8 + channel;
  // Only InputsPerBoard signals are defined, so k wraps onto them.
  const TAppliedSignal& signal = setup_.inputs[k % InputsPerBoard].signal;
  const double t = static_cast<double>(cycle) * SecondsPerCycle;
  const double phase = signal.phaseDegrees / 360.0;
  double volts = 0.0;
  switch (signal.kind) {
    case TAppliedSignal::TKind::Default: {
      // Slow sines, 0.5 V apart: every input of every board reads differently
      // and stays inside the ±5 V range the program starts with.
      const double offset = -3.75 + 0.5 * k + 0.1 * (index_ % 4);
      volts = offset + 0.2 * std::sin(2 * std::numbers::pi * t / (8.0 + 0.5 * k) + 0.4 * k);
      break;
    }
    case TAppliedSignal::TKind::Dc:
      volts = signal.volts;
      break;
    case TAppliedSignal::TKind::Sine:
      volts = signal.volts * std::sin(2 * std::numbers::pi * (signal.hertz * t + phase));
      break;
    case TAppliedSignal::TKind::Square: {
      // Cycle counts, not the product's rounding, decide the half periods
      // where they can: at 1 Hz, 5 cycles high and 5 low exactly.
      const double turns = signal.hertz * t + phase + 1e-9;
      volts = turns - std::floor(turns) < 0.5 ? signal.volts : -signal.volts;
      break;
    }
  }
  return volts - (differential_ ? CommonModeVolts : 0.0);
}

double TBoard::Gaussian(uint32_t input) const {
  // Drawn per input and cycle, so the order of the commands changes nothing.
  const uint64_t key = Mix(Mix(Mix(seed_ ^ 0xA5A5'0000'0000'0000ull) ^ (uint64_t{index_} << 40) ^
                               (uint64_t{input} << 32)) ^
                           cycle_);
  const double u1 = UnitOf(key);
  const double u2 = UnitOf(Mix(key));
  // A u1 of 0 gives log(1) = 0 and no infinity.
  return std::sqrt(-2.0 * std::log(1.0 - u1)) * std::cos(2 * std::numbers::pi * u2);
}

int32_t TBoard::Code(const TAnalogInput& in, double volts, uint32_t range) const {
  int32_t counts = ToCounts(volts, range);
  if (in.missingCode && counts == *in.missingCode && range != ReservedRangeCode && range <= 7) {
    // The missing code's width goes to its neighbours, half to each side.
    const double exact = volts * 16000.0 / RangeMagnitude[range];
    // Ties and values above the missing code move up, except at the top code. With missing code
    // 100, an exact value of 100.3 gives 101 and one of 99.7 gives 99.
    const bool up = (exact >= counts && counts < 32767) || counts == -32768;
    counts += up ? 1 : -1;
  }
  // A stuck code overrides everything, including the missing-code shift.
  return in.stuckCode.value_or(counts);
}

void TBoard::Convert(uint32_t converter, uint32_t command) {
  // Command 0x3180 selects channel 3 and range 3 on an eight-channel board, and channel 1 on a
  // four-channel one.
  const uint32_t channel = EightChannels() ? (command >> 12) & 7 : (command >> 13) & 3;
  const uint32_t range = (command >> 7) & 7;
  const uint32_t input = converter * 8 + channel;
  const TAnalogInput& in = setup_.inputs[input];
  const double applied = InputVolts(converter, channel, cycle_);
  double volts = applied;
  if (in.coupling.source == TCoupling::TSource::Previous && previousApplied_) {
    volts += in.coupling.ratio * *previousApplied_;
  } else if (in.coupling.source == TCoupling::TSource::Input) {
    volts += in.coupling.ratio * InputVolts(in.coupling.input / 8, in.coupling.input % 8, cycle_);
  }
  // The uncoupled value is kept, so a coupling ghost never feeds on another ghost.
  previousApplied_ = applied;
  const double seconds = static_cast<double>(cycle_) * SecondsPerCycle;
  volts = volts * (1.0 + in.gainPpm * 1e-6) + in.offsetVolts +
          in.driftVoltsPerHour * seconds / 3600.0 +
          (seconds >= in.stepSeconds ? in.stepVolts : 0.0);
  if (in.noiseSigmaVolts > 0) {
    volts += in.noiseSigmaVolts * Gaussian(input);
  }
  if (setup_.noiseVolts > 0) {
    // Keyed by the conversion count, so each conversion in a cycle gets its own uniform draw in
    // ±noiseVolts.
    const uint64_t key = Mix(Mix(seed_ ^ (uint64_t{index_} << 40)) ^ (cycle_ << 16) ^ conversions_);
    volts += setup_.noiseVolts * (2 * UnitOf(key) - 1);
  }
  ++conversions_;
  const uint32_t tag = faults_.range.value_or(range);
  // The low 16 bits hold the code as two's complement, and bits 16 and up hold the range, or the
  // faulted range when set.
  const uint32_t word = static_cast<uint16_t>(Code(in, volts, range)) | (tag << 16);
  cycleWords_.push_back(word);
  Push(word);
}

void TBoard::Push(uint32_t word) {
  if (size_ == fifo_.size()) {
    ++lost_;
    return;
  }
  fifo_[(head_ + size_) % fifo_.size()] = word;
  ++size_;
}

uint32_t TBoard::Pop() {
  if (size_ > 0) {
    // On an empty FIFO the latch is returned again, so the last delivered word repeats.
    latch_ = fifo_[head_];
    head_ = (head_ + 1) % static_cast<uint32_t>(fifo_.size());
    --size_;
  }
  return latch_;
}

void TBoard::Settle() {
  if (settled_) {
    return;
  }
  settled_ = true;
  const uint32_t dropped = std::min(faults_.shortfall, size_);
  // Dropping from the size leaves head_ alone, so the newest words are the ones lost.
  size_ -= dropped;
  for (uint32_t k = 0; k < faults_.excess; ++k) {
    // Excess words repeat the cycle's commanded words in order, or zeros if there were none, and
    // may overflow into lost_.
    Push(cycleWords_.empty() ? 0 : cycleWords_[k % cycleWords_.size()]);
  }
}

uint32_t TBoard::Read(uint32_t offset) {
  if (setup_.absent) {
    return AbsentValue;
  }
  switch (offset) {
    case Converter0Register:
      return setup_.config;
    case CountRegister:
      Settle();
      return faults_.count.value_or(size_);
    case DataRegister: {
      Settle();
      uint32_t word = Pop();
      if (faults_.frozen && !previous_.empty()) {
        // Past the previous cycle's words the last of them stays, as a latch would.
        word = previous_[std::min(delivered_.size(), previous_.size() - 1)];
      }
      word = (word & ~faults_.stuck0) | faults_.stuck1;
      // The record is capped at the FIFO's depth, so a long run of reads past the end does not
      // grow it.
      if (delivered_.size() < fifo_.size()) {
        delivered_.push_back(word);
      }
      return word;
    }
    default:
      return 0;
  }
}

void TBoard::Write(uint32_t offset, uint32_t value) {
  if (setup_.absent) {
    return;
  }
  if (offset == Converter0Register || offset == Converter1Register) {
    Convert(offset == Converter0Register ? 0 : 1, value);
  }
}

}  // namespace simulator
