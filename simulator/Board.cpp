#include "Board.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace simulator {

int16_t ToCounts(double volts, uint32_t rangeCode) {
  if (rangeCode == ReservedRangeCode || rangeCode > 7 || std::isnan(volts)) {
    return 0;
  }
  const double counts = std::round(volts * 16000.0 / RangeMagnitude[rangeCode]);
  if (counts >= 32767.0) {
    return 32767;
  }
  if (counts <= -32768.0) {
    return -32768;
  }
  return static_cast<int16_t>(counts);
}

TBoard::TBoard(const TBoardSetup& setup, uint32_t index, uint64_t seed)
    : setup_(setup), index_(index), seed_(seed), fifo_(setup.depth == 0 ? 1 : setup.depth) {}

void TBoard::Reset() {
  head_ = size_ = 0;
  latch_ = 0;
  differential_ = false;
  settled_ = true;
  cycleWords_.clear();
  delivered_.clear();
  previous_.clear();
}

void TBoard::StartCycle(uint64_t cycle, const TCycleFaults& faults) {
  cycle_ = cycle;
  faults_ = faults;
  head_ = size_ = 0;
  settled_ = false;
  cycleWords_.clear();
  conversions_ = 0;
  previous_.swap(delivered_);
  delivered_.clear();
}

double TBoard::InputVolts(uint32_t converter, uint32_t channel, uint64_t cycle) const {
  // Slow sines, 0.5 V apart: every input of every board reads differently and
  // stays inside the ±5 V range the program starts with.
  const double k = converter * 8 + channel;
  const double t = static_cast<double>(cycle) * 0.1;  // the program's nominal 100 ms
  const double offset = -3.75 + 0.5 * k + 0.1 * (index_ % 4);
  const double sine = 0.2 * std::sin(2 * std::numbers::pi * t / (8.0 + 0.5 * k) + 0.4 * k);
  return offset + sine - (differential_ ? CommonModeVolts : 0.0);
}

void TBoard::Convert(uint32_t converter, uint32_t command) {
  const uint32_t channel = EightChannels() ? (command >> 12) & 7 : (command >> 13) & 3;
  const uint32_t range = (command >> 7) & 7;
  double volts = InputVolts(converter, channel, cycle_);
  if (setup_.noiseVolts > 0) {
    const uint64_t key = Mix(Mix(seed_ ^ (uint64_t{index_} << 40)) ^ (cycle_ << 16) ^ conversions_);
    volts += setup_.noiseVolts * (2 * UnitOf(key) - 1);
  }
  ++conversions_;
  const uint32_t tag = faults_.range.value_or(range);
  const uint32_t word = static_cast<uint16_t>(ToCounts(volts, range)) | (tag << 16);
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
  size_ -= dropped;
  for (uint32_t k = 0; k < faults_.excess; ++k) {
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
