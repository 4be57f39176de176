/*
 * Judges each board's cycles as they arrive and turns the accumulated judgement into fault tags,
 * messages and JSON. JudgeCycle takes one cycle's words, count and duration. It adds the duration
 * to the board's TCycleTimes histogram, tallies words whose range bits differ from the commanded
 * code, and on a right-count cycle updates per-channel statistics. DataFaults, DataFaultMessages,
 * FaultKinds, BoardFailed and DataJson read only that accumulated TBoardData and the record's
 * counters, so they can be called at any point in the run and reflect the cycles judged so far.
 */
#include "DataChecks.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <iterator>

#include "Markup.h"

namespace cli {

namespace {

using std::to_string;

constexpr uint16_t HighestSample = 0x7FFF;
constexpr uint16_t LowestSample = 0x8000;
constexpr int ExactBelowLog2 = 5;  // microseconds below 32 get a bucket each

// The range code sits in bits 16 to 18 of a FIFO word, so the result is 0 to 7; the low 16 bits
// are the sample.
uint32_t RangeOf(uint32_t word) {
  return (word >> 16) & 7;
}

// A board has stuck bits when any channel's StillBits include a bit that requireToggling demands.
bool StuckBits(const TBoardRecord& board) {
  const TBoardData& d = board.data;
  return std::any_of(d.channels.begin(), d.channels.end(), [&](const TChannelData& c) {
    return (c.StillBits() & d.requireToggling) != 0;
  });
}

int64_t LongestRepeat(const TBoardData& d) {
  int64_t longest = 0;
  for (const TChannelData& c : d.channels) {
    longest = std::max(longest, c.longestRepeat);
  }
  return longest;
}

// Judged only when maxRepeats is set; a repeat equal to the limit passes, and one more fails.
bool Frozen(const TBoardRecord& board) {
  return board.data.maxRepeats && LongestRepeat(board.data) > *board.data.maxRepeats;
}

// Plural(1, "word", "words") gives "1 word", and Plural(3, "word", "words") gives "3 words".
std::string Plural(int64_t n, const char* one, const char* many) {
  return to_string(n) + " " + (n == 1 ? one : many);
}

std::string Channels(const std::vector<size_t>& channels) {
  return (channels.size() == 1 ? "channel " : "channels ") + ChannelList(channels);
}

}  // namespace

// Negative durations count as 0. The bucket comes from whole microseconds, so 1999 ns lands in the
// 1 us bucket, while the maximum keeps full nanoseconds.
void TCycleTimes::Add(int64_t ns) {
  ns = std::max<int64_t>(ns, 0);
  ++counts_[BucketOf(ns / 1000)];
  ++cycles_;
  maxNs_ = std::max(maxNs_, ns);
}

// Values below 32 us get a bucket each. Above that, each power-of-two octave is split into
// PerOctave buckets, chosen by the bits just below the leading one. For 40 us, bit_width is 6 and
// log2 is 5, so there is no shift, sub is 40 masked by PerOctave - 1, and the bucket is PerOctave
// + sub. Anything past the table lands in the last bucket.
size_t TCycleTimes::BucketOf(int64_t us) {
  const auto value = static_cast<uint64_t>(us);
  if (value < (uint64_t{1} << ExactBelowLog2)) {
    return static_cast<size_t>(value);
  }
  const int log2 = std::bit_width(value) - 1;
  const uint64_t sub = (value >> (log2 - ExactBelowLog2)) & (PerOctave - 1);
  return std::min(static_cast<size_t>(log2 - ExactBelowLog2 + 1) * PerOctave + sub, Buckets - 1);
}

// Inverse of BucketOf: the bound just above a bucket's values. Exact buckets give bucket + 1, and
// octave buckets scale PerOctave + sub + 1 back up by the octave's shift.
int64_t TCycleTimes::UpperEdgeUs(size_t bucket) {
  if (bucket < PerOctave) {
    return static_cast<int64_t>(bucket) + 1;
  }
  const int log2 = static_cast<int>(bucket / PerOctave) + ExactBelowLog2 - 1;
  return static_cast<int64_t>(PerOctave + bucket % PerOctave + 1) << (log2 - ExactBelowLog2);
}

// For 250 cycles the rank is (24750 + 99) / 100 = 248, the ceiling of 247.5. The answer is the
// upper edge of the bucket where the running count reaches that rank, never above the largest time
// actually seen.
int64_t TCycleTimes::P99Us() const {
  if (cycles_ == 0) {
    return 0;
  }
  // Nearest rank: the smallest time that 99 % of the cycles took at most.
  const int64_t rank = (cycles_ * 99 + 99) / 100;
  int64_t seen = 0;
  for (size_t b = 0; b < Buckets; ++b) {
    seen += counts_[b];
    if (seen >= rank) {
      // The last bucket holds everything beyond it.
      return b + 1 == Buckets ? MaxUs() : std::min(UpperEdgeUs(b), MaxUs());
    }
  }
  return MaxUs();
}

// Count 0 wraps to 0xFFFFFFFF, which is negative as int32, so it also reads nothing. Otherwise the
// result is the smallest of the count, the cycle's read limit and the words recorded; count 5 with
// 40 words recorded gives 5.
size_t ReadoutWords(uint32_t count, size_t read) {
  // As the cycle reads: a count above 0x80000000 reads nothing, and at most 32.
  if (static_cast<int32_t>(count - 1) < 0) {
    return 0;
  }
  return std::min(
      {static_cast<size_t>(count), static_cast<size_t>(acquisition::MaxReadings), read});
}

// Precondition: record.cycles already counts this cycle, since the consecutive test compares it
// with the last right-count cycle. The cycle counts as no answer when both configuration and count
// read NoAnswerWord. A negative duration is left out of the cycle times. Returns this cycle's
// range errors and also adds them to record.rangeErrors.
int64_t JudgeCycle(TBoardRecord& record, const TCycleWords& cycle) {
  TBoardData& d = record.data;
  if (cycle.config == NoAnswerWord && cycle.outcome.count == NoAnswerWord) {
    ++d.noAnswer;
  }
  if (cycle.durationNs >= 0) {
    d.cycleTimes.Add(cycle.durationNs);
  }
  const size_t readout = ReadoutWords(cycle.outcome.count, cycle.words.size());
  const auto commanded = static_cast<uint32_t>(d.rangeCode);
  int64_t rangeErrors = 0;
  // A wrong-count cycle's words cannot be tied to channels, so only their range codes are judged.
  if (!cycle.outcome.CountIsRight()) {
    for (size_t i = 0; i < readout; ++i) {
      const uint32_t range = RangeOf(cycle.words[i]);
      if (range != commanded) {
        ++d.wrongRanges[range];
        ++rangeErrors;
      }
    }
    record.rangeErrors += rangeErrors;
    return rangeErrors;
  }

  // A right-count cycle: word i is channel i.
  const size_t channels = std::min(readout, MaxDataChannels);
  if (d.channels.size() < channels) {
    d.channels.resize(channels);
  }
  // A repeat continues only across back-to-back right-count cycles. With right counts in cycles 4
  // and 6, 4 + 1 is not 6, so cycle 6 starts each channel's repeat over at 1.
  const bool consecutive = d.lastRightCycle + 1 == record.cycles;
  d.lastRightCycle = record.cycles;
  for (size_t i = 0; i < channels; ++i) {
    const uint32_t word = cycle.words[i];
    TChannelData& c = d.channels[i];
    const auto bits = static_cast<uint16_t>(word);
    const auto sample = static_cast<int16_t>(bits);
    if (RangeOf(word) != commanded) {
      ++d.wrongRanges[RangeOf(word)];
      ++c.rangeErrors;
      ++rangeErrors;
    }
    // The first sample seeds first, min and max; changed then collects every bit that ever
    // differed from that first sample.
    if (c.samples == 0) {
      c.first = bits;
      c.min = c.max = sample;
    }
    c.changed |= static_cast<uint16_t>(bits ^ c.first);
    c.min = std::min(c.min, sample);
    c.max = std::max(c.max, sample);
    // 0x7FFF and 0x8000 are the int16 extremes and count as saturated.
    c.saturated += bits == HighestSample || bits == LowestSample ? 1 : 0;
    // The repeat compares the whole 32-bit word with the channel's previous one, range bits
    // included.
    c.repeat = c.samples > 0 && consecutive && word == c.last ? c.repeat + 1 : 1;
    c.longestRepeat = std::max(c.longestRepeat, c.repeat);
    c.last = word;
    ++c.samples;
  }
  record.rangeErrors += rangeErrors;
  return rangeErrors;
}

// True only when every judged cycle was a no-answer one; a board with no cycles has not failed
// this way.
bool NeverAnswered(const TBoardRecord& board) {
  return board.cycles > 0 && board.data.noAnswer == board.cycles;
}

// The tags come in a fixed order: range, stuck_bits, frozen, no_answer. Both the JSON and
// FaultKinds use them.
std::vector<std::string_view> DataFaults(const TBoardRecord& board) {
  std::vector<std::string_view> faults;
  if (board.rangeErrors > 0) {
    faults.emplace_back("range");
  }
  if (StuckBits(board)) {
    faults.emplace_back("stuck_bits");
  }
  if (Frozen(board)) {
    faults.emplace_back("frozen");
  }
  if (NeverAnswered(board)) {
    faults.emplace_back("no_answer");
  }
  return faults;
}

std::vector<std::string> DataFaultMessages(const TBoardRecord& board) {
  const TBoardData& d = board.data;
  std::vector<std::string> messages;
  // Lists each wrongly seen code in ascending order, e.g. "range code 3 in 2 words, range code 5
  // in 1 word, commanded 2".
  if (board.rangeErrors > 0) {
    std::string text;
    for (size_t code = 0; code < RangeCodes; ++code) {
      if (d.wrongRanges[code] > 0) {
        text += "range code " + to_string(code) + " in " +
                Plural(d.wrongRanges[code], "word", "words") + ", ";
      }
    }
    messages.push_back(text + "commanded " + to_string(d.rangeCode));
  }
  if (StuckBits(board)) {
    // Channels grouped by the bits that stuck on them, in channel order.
    std::vector<std::pair<uint16_t, std::vector<size_t>>> groups;
    // Channels with the same stuck mask share one group, and groups are ordered by their first
    // channel, e.g. "stuck bits 0x0001 on channels 0-2, 0x8000 on channel 5".
    for (size_t c = 0; c < d.channels.size(); ++c) {
      const uint16_t stuck = d.channels[c].StillBits() & d.requireToggling;
      if (stuck == 0) {
        continue;
      }
      auto group = std::find_if(groups.begin(), groups.end(),
                                [&](const auto& g) { return g.first == stuck; });
      if (group == groups.end()) {
        groups.push_back({stuck, {}});
        group = groups.end() - 1;
      }
      group->second.push_back(c);
    }
    std::string text = "stuck bits ";
    for (size_t g = 0; g < groups.size(); ++g) {
      text += (g == 0 ? "" : ", ") + Hex16(groups[g].first) + " on " + Channels(groups[g].second);
    }
    messages.push_back(text);
  }
  // Only channels over the limit are named, while the number quoted is the longest repeat of any
  // channel.
  if (Frozen(board)) {
    std::vector<size_t> frozen;
    for (size_t c = 0; c < d.channels.size(); ++c) {
      if (d.channels[c].longestRepeat > *d.maxRepeats) {
        frozen.push_back(c);
      }
    }
    messages.push_back("frozen words on " + Channels(frozen) + ": one word in up to " +
                       to_string(LongestRepeat(d)) + " consecutive cycles, at most " +
                       to_string(*d.maxRepeats) + " allowed");
  }
  if (NeverAnswered(board)) {
    messages.push_back("no answer in " + Plural(board.cycles, "cycle", "cycles") +
                       ": configuration and count read 0xFFFFFFFF; check the board library "
                       "and its settings");
  }
  return messages;
}

std::vector<std::string> FaultKinds(const TBoardRecord& board) {
  std::vector<std::string> kinds;
  // A board that never answered also has wrong counts; leaving out "count" then reports that fault
  // once, as no answer.
  if (board.wrongCount > 0 && !NeverAnswered(board)) {
    kinds.emplace_back("count");
  }
  for (const std::string_view fault : DataFaults(board)) {
    std::string kind(fault);
    // Tags become readable words here, so stuck_bits turns into "stuck bits".
    std::replace(kind.begin(), kind.end(), '_', ' ');
    kinds.push_back(kind);
  }
  return kinds;
}

// A board with an error, a single wrong count or any data fault has failed.
bool BoardFailed(const TBoardRecord& board) {
  return board.error || board.wrongCount > 0 || !DataFaults(board).empty();
}

// Returns members without enclosing braces, to be spliced into a board's JSON object. still_bits
// is written as a hex string, and cycle times are in microseconds.
std::string DataJson(const TBoardRecord& board) {
  const TBoardData& d = board.data;
  std::vector<std::string> faults;
  for (const std::string_view fault : DataFaults(board)) {
    faults.push_back(JsonString(fault));
  }
  std::string channels;
  for (size_t c = 0; c < d.channels.size(); ++c) {
    const TChannelData& channel = d.channels[c];
    fmt::format_to(std::back_inserter(channels),
                   R"({}{{"channel":{},"still_bits":{},"longest_repeat":{},"saturated":{},)"
                   R"("min":{},"max":{}}})",
                   c == 0 ? "" : ",", c, JsonString(Hex16(channel.StillBits())),
                   channel.longestRepeat, channel.saturated, channel.min, channel.max);
  }
  return fmt::format(
      R"("range_errors":{},"data_faults":[{}],"channels":[{}],"cycle_time_us":{{"max":{},"p99":{}}})",
      board.rangeErrors, fmt::join(faults, ","), channels, d.cycleTimes.MaxUs(),
      d.cycleTimes.P99Us());
}

// Collapses ascending runs, so {0,1,2,5,7,8} gives "0-2,5,7-8". An empty list gives an empty
// string, and unsorted or repeated entries print as separate items.
std::string ChannelList(const std::vector<size_t>& channels) {
  std::string text;
  size_t i = 0;
  while (i < channels.size()) {
    size_t end = i;
    while (end + 1 < channels.size() && channels[end + 1] == channels[end] + 1) {
      ++end;
    }
    text += (text.empty() ? "" : ",") + to_string(channels[i]);
    if (end > i) {
      text += "-" + to_string(channels[end]);
    }
    i = end + 1;
  }
  return text;
}

// Writes four uppercase digits for any value, so 10 gives "0x000A".
std::string Hex16(uint16_t bits) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) {
    text += Digits[(bits >> shift) & 0xF];
  }
  return text;
}

}  // namespace cli
