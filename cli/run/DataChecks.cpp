/*
 * Turns each cycle's data words into a board's running figures and, from those, into verdicts:
 * faults that fail the board, warnings that do not, and notes, together with their text and JSON.
 * JudgeCycle is the one writer; it is called once per cycle, after the cycle has been counted, and
 * every other public function only reads the record. A right-count cycle's words update the
 * per-channel figures, while a wrong-count cycle is checked only for range codes. With
 * warningsFail the findings move from the warnings to the faults, so each finding appears in one
 * list only. TCycleTimes keeps a bucketed histogram of cycle times for the maximum and the 99th
 * percentile.
 */
#include "DataChecks.h"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>

#include "Joined.h"
#include "Markup.h"

namespace cli {

namespace {

using std::to_string;

// The low 16 bits read as int16: the largest and the smallest sample, the rails.
constexpr uint16_t HighestSample = 0x7FFF;
constexpr uint16_t LowestSample = 0x8000;
constexpr int ExactBelowLog2 = 5;  // microseconds below 32 get a bucket each

// Bits 16 to 18 of a word: the range code the word was read under, 0..7.
uint32_t RangeOf(uint32_t word) {
  return (word >> 16) & 7;
}

// A channel's still bits count once it had minCycles right-count cycles to move.
uint16_t JudgedStill(const TBoardData& d, const TChannelData& c, uint16_t mask) {
  // The threshold is max(minCycles, 1), so even with a minCycles of 0 a channel with no sample has
  // no still bits.
  return c.samples >= std::max<int64_t>(d.minCycles, 1) ? c.StillBits() & mask : 0;
}

bool AnyStill(const TBoardData& d, uint16_t mask) {
  // A zero mask judges nothing.
  return mask != 0 && std::any_of(d.channels.begin(), d.channels.end(), [&](const TChannelData& c) {
           return JudgedStill(d, c, mask) != 0;
         });
}

bool StuckBits(const TBoardRecord& board) {
  return AnyStill(board.data, board.data.requireToggling);
}

// The mask whose still bits warn: none when the bits are judged.
uint16_t WarnMask(const TBoardData& d) {
  return d.requireToggling != 0 ? 0 : d.warnStill;
}

int64_t LongestRepeat(const TBoardData& d) {
  int64_t longest = 0;
  for (const TChannelData& c : d.channels) {
    longest = std::max(longest, c.longestRepeat);
  }
  return longest;
}

bool Frozen(const TBoardRecord& board) {
  // Applies only with a maxRepeats limit; the longest repeat on any channel must exceed it.
  return board.data.maxRepeats && LongestRepeat(board.data) > *board.data.maxRepeats;
}

bool FrozenBoard(const TBoardData& d) {
  return d.maxFrozenCycles > 0 && d.longestReadoutRepeat > d.maxFrozenCycles;
}

bool Stalled(const TBoardData& d) {
  return d.stalls > 0;
}

bool Repeats(const TBoardData& d) {
  // Without a maxRepeats limit a long repeat is only a warning; with one, Frozen judges it
  // instead.
  return !d.maxRepeats && LongestRepeat(d) > RecommendedMaxRepeats;
}

bool Saturated(const TBoardData& d) {
  return std::any_of(d.channels.begin(), d.channels.end(),
                     [](const TChannelData& c) { return c.saturated > 0; });
}

// The warnings, whether or not they fail the board.
std::vector<std::string_view> Findings(const TBoardData& d) {
  std::vector<std::string_view> names;
  if (AnyStill(d, WarnMask(d))) {
    names.emplace_back("still_bits");
  }
  if (Repeats(d)) {
    names.emplace_back("repeats");
  }
  if (Saturated(d)) {
    names.emplace_back("saturated");
  }
  if (d.slowCycles > 0) {
    names.emplace_back("slow_cycles");
  }
  return names;
}

std::string Plural(int64_t n, const char* one, const char* many) {
  // Plural(1, ...) gives "1 cycle"; any other count, 0 included, takes the plural.
  return to_string(n) + " " + (n == 1 ? one : many);
}

std::string Channels(const std::vector<size_t>& channels) {
  return (channels.size() == 1 ? "channel " : "channels ") + ChannelList(channels);
}

// "0x0004 on channels 0-15, 0x0008 on channel 3": channels grouped by the
// bits of mask that stayed still on them, in channel order.
std::string StillText(const TBoardData& d, uint16_t mask) {
  // Groups appear in the order of their first channel, and each holds the channels whose still
  // bits are exactly that value.
  std::vector<std::pair<uint16_t, std::vector<size_t>>> groups;
  for (size_t c = 0; c < d.channels.size(); ++c) {
    const uint16_t still = JudgedStill(d, d.channels[c], mask);
    if (still == 0) {
      continue;
    }
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == still; });
    if (group == groups.end()) {
      groups.push_back({still, {}});
      // Re-pointed after push_back, which may move the vector's elements.
      group = groups.end() - 1;
    }
    group->second.push_back(c);
  }
  std::string text;
  for (size_t g = 0; g < groups.size(); ++g) {
    text += (g == 0 ? "" : ", ") + Hex16(groups[g].first) + " on " + Channels(groups[g].second);
  }
  return text;
}

// Tenths of a second, or whole milliseconds below one: "90.2 s", "350 ms".
std::string SecondsText(int64_t ns) {
  if (ns < 1'000'000'000) {
    // Rounded half up: 349,500,000 ns gives 350 ms.
    return fmt::format("{} ms", (ns + 500'000) / 1'000'000);
  }
  // Rounded without adding first: the JUnit file's room is sized from a
  // record of the largest times.
  const int64_t tenths = ns / 100'000'000 + (ns % 100'000'000 >= 50'000'000 ? 1 : 0);
  return tenths % 10 == 0 ? fmt::format("{} s", tenths / 10)
                          : fmt::format("{}.{} s", tenths / 10, tenths % 10);
}

}  // namespace

void TCycleTimes::Add(int64_t ns) {
  // A negative time counts as 0. The bucket goes by whole microseconds, truncated, while the
  // maximum keeps nanoseconds.
  ns = std::max<int64_t>(ns, 0);
  ++counts_[BucketOf(ns / 1000)];
  ++cycles_;
  maxNs_ = std::max(maxNs_, ns);
}

size_t TCycleTimes::BucketOf(int64_t us) {
  const auto value = static_cast<uint64_t>(us);
  // Below 32 microseconds, each microsecond is its own bucket.
  if (value < (uint64_t{1} << ExactBelowLog2)) {
    return static_cast<size_t>(value);
  }
  // Above that, each octave is split by the bits just under the leading one: 100 us has a log2 of
  // 6, so its index is 2 * PerOctave plus 50 masked to PerOctave - 1.
  const int log2 = std::bit_width(value) - 1;
  const uint64_t sub = (value >> (log2 - ExactBelowLog2)) & (PerOctave - 1);
  // Times past the last bucket's range all land in that bucket.
  return std::min(static_cast<size_t>(log2 - ExactBelowLog2 + 1) * PerOctave + sub, Buckets - 1);
}

int64_t TCycleTimes::UpperEdgeUs(size_t bucket) {
  // Returns the upper bound that P99Us reports for a bucket; each exact bucket below PerOctave
  // ends one microsecond above its own value.
  if (bucket < PerOctave) {
    return static_cast<int64_t>(bucket) + 1;
  }
  const int log2 = static_cast<int>(bucket / PerOctave) + ExactBelowLog2 - 1;
  return static_cast<int64_t>(PerOctave + bucket % PerOctave + 1) << (log2 - ExactBelowLog2);
}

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

size_t ReadoutWords(uint32_t count, size_t read) {
  // As the cycle reads: a count above 0x80000000 reads nothing, and at most 32.
  if (static_cast<int32_t>(count - 1) < 0) {
    return 0;
  }
  return std::min(
      {static_cast<size_t>(count), static_cast<size_t>(acquisition::MaxReadings), read});
}

int64_t JudgeCycle(TBoardRecord& record, const TCycleWords& cycle) {
  TBoardData& d = record.data;
  // Counted only when both the configuration and the count read the no-answer word; NeverAnswered
  // compares this count with the board's cycle count.
  if (cycle.config == NoAnswerWord && cycle.outcome.count == NoAnswerWord) {
    ++d.noAnswer;
  }
  // RecordCycle passes readNs here, which is -1 when not measured, so such a cycle adds no time.
  if (cycle.durationNs >= 0) {
    d.cycleTimes.Add(cycle.durationNs);
  }
  // A paused cycle is judged neither stalled nor slow. Example with a 2 s limit: 2.5 s is a stall,
  // 1.5 s is slow and 0.9 s is neither; a limit of 0 judges no time at all.
  if (cycle.paused) {
    ++d.pausedCycles;
  } else if (d.maxCycleNs > 0 && cycle.lengthNs > d.maxCycleNs) {
    ++d.stalls;
    d.longestStallNs = std::max(d.longestStallNs, cycle.lengthNs);
  } else if (d.maxCycleNs > 0 && cycle.lengthNs > d.maxCycleNs / 2) {
    ++d.slowCycles;
  }
  const size_t readout = ReadoutWords(cycle.outcome.count, cycle.words.size());
  const auto commanded = static_cast<uint32_t>(d.rangeCode);
  int64_t rangeErrors = 0;
  // With a wrong count, word i cannot be taken as channel i, so only the range codes are checked
  // and the channel figures are left alone.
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
  // The channel list only grows, up to the longest right-count readout seen and at most
  // MaxDataChannels.
  if (d.channels.size() < channels) {
    d.channels.resize(channels);
  }
  // record.cycles already counts this cycle, since RecordCycle increments it first, so consecutive
  // means the previous cycle was right too; a wrong cycle in between restarts every repeat at 1.
  const bool consecutive = d.lastRightCycle + 1 == record.cycles;
  d.lastRightCycle = record.cycles;
  if (d.maxFrozenCycles > 0) {
    const std::span<const uint32_t> words = cycle.words.first(readout);
    // A readout at the rails is saturation, not a freeze.
    const bool rails = std::all_of(words.begin(), words.end(), [](uint32_t word) {
      const auto bits = static_cast<uint16_t>(word);
      return bits == HighestSample || bits == LowestSample;
    });
    const bool same = consecutive && std::equal(words.begin(), words.end(), d.lastReadout.begin(),
                                                d.lastReadout.end());
    // A rail readout or an empty one breaks the repeat run and resets it to 0; the readout is
    // still kept for the next comparison.
    d.railReadouts += rails && !words.empty() ? 1 : 0;
    d.readoutRepeat = rails || words.empty() ? 0 : (same ? d.readoutRepeat + 1 : 1);
    d.longestReadoutRepeat = std::max(d.longestReadoutRepeat, d.readoutRepeat);
    d.lastReadout.assign(words.begin(), words.end());
  }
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
    // The first sample seeds the reference bits and the range.
    if (c.samples == 0) {
      c.first = bits;
      c.min = c.max = sample;
    }
    // Collects every bit that has ever differed from the first sample.
    c.changed |= static_cast<uint16_t>(bits ^ c.first);
    c.min = std::min(c.min, sample);
    c.max = std::max(c.max, sample);
    c.saturated += bits == HighestSample || bits == LowestSample ? 1 : 0;
    // The whole word, range bits included, must repeat, and only across consecutive right-count
    // cycles.
    c.repeat = c.samples > 0 && consecutive && word == c.last ? c.repeat + 1 : 1;
    c.longestRepeat = std::max(c.longestRepeat, c.repeat);
    c.last = word;
    ++c.samples;
  }
  record.rangeErrors += rangeErrors;
  return rangeErrors;
}

bool NeverAnswered(const TBoardRecord& board) {
  // False with no cycles at all; true only when every cycle went unanswered.
  return board.cycles > 0 && board.data.noAnswer == board.cycles;
}

std::vector<std::string_view> CheckFaults(const TBoardRecord& board) {
  const TBoardData& d = board.data;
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
  if (FrozenBoard(d)) {
    faults.emplace_back("frozen_board");
  }
  if (Stalled(d)) {
    faults.emplace_back("stalled");
  }
  if (NeverAnswered(board)) {
    faults.emplace_back("no_answer");
  }
  return faults;
}

std::vector<std::string_view> DataFaults(const TBoardRecord& board) {
  const TBoardData& d = board.data;
  std::vector<std::string_view> faults = CheckFaults(board);
  // With warningsFail the findings count as faults and Warnings then returns none, so no finding
  // is in both lists.
  if (d.warningsFail) {
    const std::vector<std::string_view> findings = Findings(d);
    faults.insert(faults.end(), findings.begin(), findings.end());
  }
  return faults;
}

std::vector<std::string_view> Warnings(const TBoardRecord& board) {
  return board.data.warningsFail ? std::vector<std::string_view>{} : Findings(board.data);
}

namespace {

std::vector<std::string> FindingMessages(const TBoardData& d) {
  std::vector<std::string> messages;
  for (const std::string_view name : Findings(d)) {
    if (name == "still_bits") {
      messages.push_back("still bits " + StillText(d, WarnMask(d)));
    } else if (name == "repeats") {
      messages.push_back(
          fmt::format("one word in up to {} consecutive cycles on a channel", LongestRepeat(d)));
    } else if (name == "saturated") {
      int64_t samples = 0;
      std::vector<size_t> channels;
      for (size_t c = 0; c < d.channels.size(); ++c) {
        // Saturating: the JUnit file's room is sized from a record of the
        // largest counts.
        samples = d.channels[c].saturated > std::numeric_limits<int64_t>::max() - samples
                      ? std::numeric_limits<int64_t>::max()
                      : samples + d.channels[c].saturated;
        if (d.channels[c].saturated > 0) {
          channels.push_back(c);
        }
      }
      messages.push_back("saturated: " + Plural(samples, "sample", "samples") +
                         " at 0x7FFF or 0x8000 on " + Channels(channels));
    } else {
      messages.push_back(fmt::format("{} longer than half the limit of {}",
                                     Plural(d.slowCycles, "cycle", "cycles"),
                                     SecondsText(d.maxCycleNs)));
    }
  }
  return messages;
}

}  // namespace

std::vector<std::string> WarningMessages(const TBoardRecord& board) {
  return board.data.warningsFail ? std::vector<std::string>{} : FindingMessages(board.data);
}

namespace {

// The channels whose still bits are to be judged and are not yet.
std::vector<size_t> EarlyChannels(const TBoardData& d) {
  std::vector<size_t> early;
  // With nothing to judge, no channel is early.
  if (d.requireToggling == 0 && d.warnStill == 0) {
    return early;
  }
  for (size_t c = 0; c < d.channels.size(); ++c) {
    if (d.channels[c].samples < d.minCycles) {
      early.push_back(c);
    }
  }
  return early;
}

}  // namespace

bool StillUnjudged(const TBoardRecord& board) {
  const TBoardData& d = board.data;
  // Also true with no channels at all, before any right-count cycle has sized the list.
  return (d.requireToggling != 0 || d.warnStill != 0) &&
         EarlyChannels(d).size() == d.channels.size();
}

std::string NotJudgedNote(const TBoardRecord& board) {
  const std::vector<size_t> early = EarlyChannels(board.data);
  if (early.empty()) {
    // An empty early list with StillUnjudged true means the list has no channels at all.
    return StillUnjudged(board) ? "still bits not judged: no right-count cycle" : "";
  }
  return fmt::format("still bits not judged yet on {}: fewer than {} right-count cycles",
                     Channels(early), board.data.minCycles);
}

std::vector<std::string> DataNotes(const TBoardRecord& board) {
  std::vector<std::string> notes;
  if (board.data.pausedCycles > 0) {
    notes.push_back(fmt::format("{} during which the process was stopped, not judged for time",
                                Plural(board.data.pausedCycles, "cycle", "cycles")));
  }
  return notes;
}

std::vector<std::string> DataFaultMessages(const TBoardRecord& board) {
  const TBoardData& d = board.data;
  std::vector<std::string> messages;
  if (board.rangeErrors > 0) {
    std::string text;
    // One clause per wrong code, in code order, for example "range code 2 in 3 words, commanded
    // 1".
    for (size_t code = 0; code < RangeCodes; ++code) {
      if (d.wrongRanges[code] > 0) {
        text += "range code " + to_string(code) + " in " +
                Plural(d.wrongRanges[code], "word", "words") + ", ";
      }
    }
    messages.push_back(text + "commanded " + to_string(d.rangeCode));
  }
  if (StuckBits(board)) {
    messages.push_back("stuck bits " + StillText(d, d.requireToggling));
  }
  if (Frozen(board)) {
    std::vector<size_t> frozen;
    for (size_t c = 0; c < d.channels.size(); ++c) {
      // Lists only the channels past the limit, while the figure given is the longest repeat over
      // all channels.
      if (d.channels[c].longestRepeat > *d.maxRepeats) {
        frozen.push_back(c);
      }
    }
    messages.push_back("frozen words on " + Channels(frozen) + ": one word in up to " +
                       to_string(LongestRepeat(d)) + " consecutive cycles, at most " +
                       to_string(*d.maxRepeats) + " allowed");
  }
  if (FrozenBoard(d)) {
    messages.push_back(fmt::format(
        "frozen board: every channel gave the same words in up to {} consecutive cycles, at "
        "most {} allowed",
        d.longestReadoutRepeat, d.maxFrozenCycles));
  }
  if (Stalled(d)) {
    messages.push_back(d.stalls == 1
                           ? fmt::format("stalled: a cycle took {} (limit {})",
                                         SecondsText(d.longestStallNs), SecondsText(d.maxCycleNs))
                           : fmt::format("stalled: {} took longer than {}, the "
                                         "longest {}",
                                         Plural(d.stalls, "cycle", "cycles"),
                                         SecondsText(d.maxCycleNs), SecondsText(d.longestStallNs)));
  }
  if (NeverAnswered(board)) {
    messages.push_back("no answer in " + Plural(board.cycles, "cycle", "cycles") +
                       ": configuration and count read 0xFFFFFFFF; check the board library "
                       "and its settings");
  }
  if (d.warningsFail) {
    const std::vector<std::string> findings = FindingMessages(d);
    messages.insert(messages.end(), findings.begin(), findings.end());
  }
  return messages;
}

std::vector<std::string> FaultKinds(const TBoardRecord& board) {
  std::vector<std::string> kinds;
  // A board that never answered gets no_answer instead of a count fault.
  if (board.wrongCount > 0 && !NeverAnswered(board)) {
    kinds.emplace_back("count");
  }
  for (const std::string_view fault : DataFaults(board)) {
    std::string kind(fault);
    // For example, "frozen_board" becomes "frozen board".
    std::replace(kind.begin(), kind.end(), '_', ' ');
    kinds.push_back(kind);
  }
  return kinds;
}

bool BoardFailed(const TBoardRecord& board) {
  // The board fails on a board error, any wrong count or any data fault; warnings alone never fail
  // it.
  return board.error || board.wrongCount > 0 || !DataFaults(board).empty();
}

bool BoardWarned(const TBoardRecord& board) {
  return !BoardFailed(board) && !Warnings(board).empty();
}

std::string DataJson(const TBoardRecord& board) {
  const TBoardData& d = board.data;
  std::vector<std::string> faults;
  for (const std::string_view fault : DataFaults(board)) {
    faults.push_back(common::JsonString(fault));
  }
  std::string channels;
  for (size_t c = 0; c < d.channels.size(); ++c) {
    const TChannelData& channel = d.channels[c];
    fmt::format_to(std::back_inserter(channels),
                   R"({}{{"channel":{},"still_bits":{},"longest_repeat":{},"saturated":{},)"
                   R"("min":{},"max":{}}})",
                   c == 0 ? "" : ",", c, common::JsonString(Hex16(channel.StillBits())),
                   channel.longestRepeat, channel.saturated, channel.min, channel.max);
  }
  std::vector<std::string> warnings;
  for (const std::string_view warning : Warnings(board)) {
    warnings.push_back(common::JsonString(warning));
  }
  const std::vector<size_t> early = EarlyChannels(d);
  // Returns a list of JSON members without the enclosing braces, for the caller's object; the
  // longest stall is rounded to the nearest microsecond.
  return fmt::format(
      R"("range_errors":{},"data_faults":[{}],"channels":[{}],"cycle_time_us":{{"max":{},"p99":{}}},)"
      R"("warnings":[{}],"stalls":{},"longest_stall_us":{},"paused_cycles":{},)"
      R"("longest_frozen_readout":{},"saturated_readouts":{},"still_bits_not_judged_yet":[{}])",
      board.rangeErrors, common::Joined(faults, ","), channels, d.cycleTimes.MaxUs(),
      d.cycleTimes.P99Us(), common::Joined(warnings, ","), d.stalls,
      (d.longestStallNs + 500) / 1000, d.pausedCycles, d.longestReadoutRepeat, d.railReadouts,
      common::Joined(early, ","));
}

std::string ChannelList(const std::vector<size_t>& channels) {
  std::string text;
  size_t i = 0;
  while (i < channels.size()) {
    size_t end = i;
    // Example: 0,1,2,5,7,8 gives "0-2,5,7-8"; only ascending neighbours one apart join a run.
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

std::string Hex16(uint16_t bits) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  // Four digits from the top nibble down, always zero padded: 4 gives "0x0004".
  for (int shift = 12; shift >= 0; shift -= 4) {
    text += Digits[(bits >> shift) & 0xF];
  }
  return text;
}

}  // namespace cli
