// One simulated board: its registers, its FIFO and the signals on its inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Scenario.h"

namespace simulator {

// Written here again on purpose, not taken from board/: the simulator is an
// independent model of the board, so a mistake shared with the program cannot pass both.
inline constexpr uint32_t StartRegister = 0x00;
inline constexpr uint32_t CountRegister = 0x28;
inline constexpr uint32_t DataRegister = 0x30;
inline constexpr uint32_t Converter0Register = 0x38;  // read: configuration value
inline constexpr uint32_t Converter1Register = 0x3C;
inline constexpr uint32_t StartBit = 0x00000040;  // in a write to StartRegister
inline constexpr uint32_t AbsentValue = 0xFFFFFFFF;

// Differential inputs measure against a negative line held at this level.
inline constexpr double CommonModeVolts = 0.5;

// Full-scale magnitude per range code; counts are magnitude / 16000 volts.
inline constexpr double RangeMagnitude[8] = {12.0, 5.0, 2.5, 1.25, 0.625, 0.3125, 0.0, 10.0};
inline constexpr uint32_t ReservedRangeCode = 6;

// The faults in force on a board for the current cycle.
struct TCycleFaults {
  uint32_t shortfall = 0;
  uint32_t excess = 0;
  std::optional<uint32_t> count;
  uint32_t stuck0 = 0;
  uint32_t stuck1 = 0;
  std::optional<uint32_t> range;
  bool frozen = false;  // the data register repeats the previous cycle's words
};

// Volts to converter counts: rounded half away from zero, saturating at the
// 16-bit limits; the reserved range code converts everything to 0.
int16_t ToCounts(double volts, uint32_t rangeCode);

class TBoard {
 public:
  TBoard(const TBoardSetup& setup, uint32_t index, uint64_t seed);

  const TBoardSetup& Setup() const { return setup_; }
  bool EightChannels() const { return (setup_.config & LayoutBit) != 0; }

  // Power-on state: FIFO and data latch empty, single-ended inputs.
  void Reset();
  void SetDifferential(bool on) { differential_ = on; }
  bool Differential() const { return differential_; }

  // The start write: empties the FIFO and takes on the cycle's faults.
  void StartCycle(uint64_t cycle, const TCycleFaults& faults);
  // The board's own cycle: how many start writes it has had.
  uint64_t Cycle() const { return cycle_; }
  void SetFaults(const TCycleFaults& faults) { faults_ = faults; }

  uint32_t Read(uint32_t offset);
  void Write(uint32_t offset, uint32_t value);

  // What is applied to input (converter, channel) in the given cycle, as the
  // input measures it (differential or not), before the board's imperfections.
  double InputVolts(uint32_t converter, uint32_t channel, uint64_t cycle) const;
  uint32_t FifoSize() const { return size_; }
  uint64_t LostWords() const { return lost_; }

 private:
  void Convert(uint32_t converter, uint32_t command);
  double Gaussian(uint32_t input) const;
  int32_t Code(const TAnalogInput& in, double volts, uint32_t range) const;
  void Push(uint32_t word);
  uint32_t Pop();
  void Settle();

  TBoardSetup setup_;
  uint32_t index_;
  uint64_t seed_;
  bool differential_ = false;
  uint64_t cycle_ = 0;
  TCycleFaults faults_;
  bool settled_ = true;               // the cycle's shortfall and excess are applied
  std::vector<uint32_t> cycleWords_;  // words commanded since the start write
  uint64_t conversions_ = 0;          // since the start write, for the noise
  // The last conversion's input since the start write: what ghosts into the next.
  std::optional<double> previousApplied_;
  std::vector<uint32_t> fifo_;  // ring of setup_.depth words
  uint32_t head_ = 0;
  uint32_t size_ = 0;
  uint32_t latch_ = 0;  // the data register keeps the last word it delivered
  // What the data register gave this cycle and the one before, at most a
  // FIFO's depth of each: a frozen cycle gives the previous one's again.
  std::vector<uint32_t> delivered_;
  std::vector<uint32_t> previous_;
  uint64_t lost_ = 0;  // words pushed into a full FIFO
};

}  // namespace simulator
