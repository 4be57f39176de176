// Fakes for the run control tests: a board library and window values and
// panes that write every call into one shared journal, in call order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BoardLibrary.h"
#include "WindowPanes.h"

using TJournal = std::vector<std::string>;

// One board's scripted reply to BRD_GetNameA: Status is returned, Bytes are copied, and Length is
// reported on its own, so a reply can claim more or fewer bytes than Bytes holds.
struct TBoardName {
  uint32_t Status = 0;
  std::string Bytes;  // copied into the caller's buffer as they are
  uint32_t Length = 0;
};

// Each override appends one line naming the call and its board to the shared journal, so a test
// can compare the order of board calls with the window calls that TRecordingWindow journals.
class TRecordingBoard final : public board::TBoardLibrary {
 public:
  explicit TRecordingBoard(TJournal& journal) : Journal_(journal) {}

  // Returned unchanged by BRD_GetHighestBoardIndex; at -1 a list filled from it stays empty until
  // a test sets a value.
  int32_t Highest = -1;
  // Read with operator[], so a board index with no entry gets a default one inserted: status 0, no
  // bytes, length 0.
  std::map<int64_t, TBoardName> Names;

  // What BRD_GetNameA was handed, for each call.
  struct TNameCall {
    int64_t Board;
    uint32_t Capacity;
    uint32_t LengthBefore;
    bool BufferZeroed;
  };
  // One entry per BRD_GetNameA call in call order, taken before the buffer or the length is
  // written.
  std::vector<TNameCall> NameCalls;

  int32_t BRD_GetHighestBoardIndex() override {
    Journal_.push_back("BRD_GetHighestBoardIndex");
    return Highest;
  }
  uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) override {
    // Every one of the capacity bytes is read, so the caller's buffer must be at least capacity
    // long; a capacity of 0 leaves zeroed true.
    bool zeroed = true;
    for (uint32_t i = 0; i < capacity; ++i) {
      zeroed = zeroed && name[i] == 0;
    }
    // *length is read here before it is overwritten below, which is how LengthBefore sees the
    // value the caller preset.
    NameCalls.push_back({board, capacity, *length, zeroed});
    Journal_.push_back("BRD_GetNameA(" + std::to_string(board) + ")");
    const TBoardName& entry = Names[board];
    // Bytes beyond capacity are dropped and no terminating zero is added; the rest of the buffer
    // keeps what the caller put there.
    std::memcpy(name, entry.Bytes.data(), std::min<size_t>(entry.Bytes.size(), capacity));
    *length = entry.Length;
    return entry.Status;
  }
  uint32_t BRD_Reset(int64_t board) override {
    Journal_.push_back("BRD_Reset(" + std::to_string(board) + ")");
    return 0;
  }
  uint32_t ADC_SetDifferential(int64_t board, int32_t differential) override {
    Journal_.push_back("ADC_SetDifferential(" + std::to_string(board) + "," +
                       std::to_string(differential) + ")");
    return 0;
  }
  uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate) override {
    Journal_.push_back("ADC_SetRate(" + std::to_string(board) + "," + std::to_string(clock) + "," +
                       std::to_string(rate) + ")");
    return 0;
  }
  // An 8-channel board whose FIFO always holds the expected count.
  uint32_t PIO_In32(int64_t board, uint32_t offset) override {
    // Only the board goes into the journal, not the offset, so journal checks cannot tell register
    // reads apart.
    Journal_.push_back("PIO_In32(" + std::to_string(board) + ")");
    if (offset == board::ConfigRegister) {
      return 0x800;
    }
    // The FIFO count register reads 16 and every other offset reads 0x00010000.
    return offset == board::FifoCountRegister ? 16 : 0x00010000;
  }
  uint32_t PIO_Out32(int64_t board, uint32_t, uint32_t) override {
    Journal_.push_back("PIO_Out32(" + std::to_string(board) + ")");
    return 0;
  }

 private:
  // Held by reference: the journal must outlive this object.
  TJournal& Journal_;
};

// Setters and list changes append to the shared journal and update the public fields; getters and
// the sample calls do not journal, so journal checks see only control changes and log lines.
class TRecordingWindow final : public app::TWindowPanes {
 public:
  explicit TRecordingWindow(TJournal& journal) : Journal_(journal) {}

  std::vector<std::string> Entries;
  // -1 means no entry is selected; ClearBoardList puts it back to -1.
  int32_t Selected = -1;
  int32_t Range = 1;
  bool Checked = false;
  bool GoEnabled = true;
  bool StopEnabled = false;
  bool Ticking = false;
  std::vector<std::string> Samples;
  std::vector<std::string> Log;

  int32_t BoardIndex() const override { return Selected; }
  int32_t RangeCode() const override { return Range; }
  bool Differential() const override { return Checked; }
  bool Polling() const override { return Ticking; }

  void ClearBoardList() override {
    Journal_.push_back("ClearBoardList");
    Entries.clear();
    Selected = -1;
  }
  void AppendBoardEntry(const std::string& entry) override {
    Journal_.push_back("AppendBoardEntry");
    Entries.push_back(entry);
  }
  int32_t BoardEntryCount() const override { return static_cast<int32_t>(Entries.size()); }
  // The index is stored as given, without a check against Entries.
  void SelectBoardEntry(int32_t index) override {
    Journal_.push_back("SelectBoardEntry(" + std::to_string(index) + ")");
    Selected = index;
  }

  void SetGoEnabled(bool enabled) override {
    Journal_.push_back(std::string("SetGoEnabled(") + (enabled ? "on" : "off") + ")");
    GoEnabled = enabled;
  }
  void SetStopEnabled(bool enabled) override {
    Journal_.push_back(std::string("SetStopEnabled(") + (enabled ? "on" : "off") + ")");
    StopEnabled = enabled;
  }
  void SetPolling(bool on) override {
    Journal_.push_back(std::string("SetPolling(") + (on ? "on" : "off") + ")");
    Ticking = on;
  }

  // Samples are kept but not journaled, so the number of samples drawn does not change the
  // journal.
  void ClearSamples() override { Samples.clear(); }
  void AppendSample(const std::string& line) override { Samples.push_back(line); }
  // Only the word AppendLog is journaled; the text itself goes to Log.
  void AppendLog(const std::string& line) override {
    Journal_.push_back("AppendLog");
    Log.push_back(line);
  }

 private:
  TJournal& Journal_;
};
