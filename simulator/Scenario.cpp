/*
 * Builds a TScenario, the simulated boards and the faults with their cycle schedules, from a
 * line-based text file, and converts UTF-8 text to Windows-1252 for board names. LoadScenarioFile
 * reads the whole file and hands it to ParseScenario. ParseScenario starts from the two default
 * boards, feeds each line to a TParser and stops at the first error, reporting it as file:line:
 * message. TParser splits a line with TWords, dispatches on its keyword and writes straight into
 * the scenario; Finish then settles the highest index once every line is read. TSchedule::Active
 * later decides, cycle by cycle, whether a parsed fault applies.
 */
#include "Scenario.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace tarnix_sim {

// For Every with period 3 and cycle 2 the fault fires in cycles 2, 5 and 8; the parser keeps
// period at least 1, so the modulo never divides by zero.
bool TSchedule::Active(uint64_t cycleNumber, uint64_t seed) const {
  switch (kind) {
    case TKind::At:
      return cycleNumber == cycle;
    case TKind::From:
      return cycleNumber >= cycle;
    case TKind::Every:
      return cycleNumber >= cycle && (cycleNumber - cycle) % period == 0;
    case TKind::Random:
      // Cycle 0 is excluded; the draw depends only on seed, salt and cycle number, so the same
      // inputs always give the same answer.
      return cycleNumber >= 1 && UnitOf(Mix(Mix(seed ^ salt) ^ cycleNumber)) * 100.0 < percent;
  }
  return false;
}

TBoardSetup DefaultBoard(uint32_t index) {
  TBoardSetup board;
  // Even indices get the layout bit on top of the shared base value 0x00000001, odd ones keep the
  // base value alone.
  const bool eight = index % 2 == 0;
  board.config = eight ? (0x00000001 | LayoutBit) : 0x00000001;
  // 0xB1 is "±" in Windows-1252, so the program's code-page conversion shows.
  board.name = "Simulated board " + std::to_string(index) + (eight ? ", 8 ch" : ", 4 ch") +
               " \xB1"
               "12 V";
  return board;
}

TScenario DefaultScenario() {
  TScenario scenario;
  scenario.boards = {DefaultBoard(0), DefaultBoard(1)};
  // Highest index 1, so both default boards are valid indices.
  scenario.highest = 1;
  return scenario;
}

TScenario ErrorScenario(std::string_view message) {
  TScenario scenario;
  TBoardSetup board;
  // A single absent board carries the message as its name; a name longer than MaxNameBytes is cut
  // to MaxNameBytes - 3 bytes plus "...", exactly MaxNameBytes in all.
  board.absent = true;
  board.name = Utf8ToWindows1252Lossy(message);
  if (board.name.size() > MaxNameBytes) {
    board.name.resize(MaxNameBytes - 3);
    board.name += "...";
  }
  scenario.boards = {board};
  scenario.highest = 0;
  return scenario;
}

namespace {

// Windows-1252 0x80-0x9F; 0 where the code page leaves the byte undefined.
constexpr char16_t High1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Decodes one UTF-8 sequence at text[i]; -1 when it is not valid UTF-8.
int32_t DecodeUtf8(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  int extra = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++i;
    return static_cast<int32_t>(lead);
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07;
  } else {
    // A lone continuation byte (10xxxxxx) or a lead of 0xF8 or above ends up here.
    return -1;
  }
  // The lead at i and its extra continuation bytes must all lie inside the text, so i + extra must
  // stay below the size.
  if (i + static_cast<size_t>(extra) >= text.size()) {
    return -1;
  }
  for (int k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return -1;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  constexpr char32_t Least[4] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 decodes to 0, below the two-byte least of 0x80), values past
  // U+10FFFF and UTF-16 surrogate halves.
  if (c < Least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return -1;
  }
  // i moves only on success; on failure it stays at the bad byte and the caller decides how far to
  // skip.
  i += static_cast<size_t>(extra) + 1;
  return static_cast<int32_t>(c);
}

int Encode1252(int32_t c) {
  // ASCII and U+00A0 to U+00FF keep their values as bytes; everything else is looked up in the
  // 0x80-0x9F table, where an empty slot (0) never matches.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    return c;
  }
  for (int k = 0; k < 32; ++k) {
    if (High1252[k] != 0 && static_cast<int32_t>(High1252[k]) == c) {
      return 0x80 + k;
    }
  }
  return -1;
}

std::optional<std::string> Convert1252(std::string_view utf8, bool lossy) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const int32_t c = DecodeUtf8(utf8, i);
    const int b = c < 0 ? -1 : Encode1252(c);
    if (b < 0) {
      if (!lossy) {
        return std::nullopt;
      }
      out += '?';
      // A valid but unencodable character was already consumed by DecodeUtf8, while an invalid
      // byte was not; skipping that one byte lets decoding resume, so "\xFFA" becomes "?A".
      if (c < 0) {
        ++i;
      }
      continue;
    }
    out += static_cast<char>(b);
  }
  return out;
}

}  // namespace

std::optional<std::string> Utf8ToWindows1252(std::string_view utf8) {
  return Convert1252(utf8, false);
}

std::string Utf8ToWindows1252Lossy(std::string_view utf8) {
  // The lossy conversion never returns nullopt, so the dereference holds for every input.
  return *Convert1252(utf8, true);
}

namespace {

struct TLineError {
  std::string what;
};

// One line split into words; a double-quoted word keeps its spaces.
class TWords {
 public:
  explicit TWords(std::string_view line) { Split(line); }

  bool Empty() const { return next_ >= words_.size(); }
  const std::string& Next(std::string_view what) {
    if (Empty()) {
      throw TLineError{"missing " + std::string(what)};
    }
    return words_[next_++];
  }
  std::optional<std::string> TryNext() {
    if (Empty()) {
      return std::nullopt;
    }
    return words_[next_++];
  }
  std::string_view Peek() const { return Empty() ? std::string_view() : words_[next_]; }
  // Looks at the word last taken by Next or TryNext through the parallel quoted_ flags; false
  // before any word has been taken.
  bool WasQuoted() const { return next_ > 0 && quoted_[next_ - 1]; }
  // Called after a line's handler, so words nobody consumed become an error.
  void End() const {
    if (!Empty()) {
      throw TLineError{"unexpected \"" + words_[next_] + "\" at the end of the line"};
    }
  }

 private:
  void Split(std::string_view line) {
    size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      // '\r' counts as space, so CRLF line ends need no special case; outside quotes '#' ends the
      // line, even straight after a bare word as in name#x.
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
      } else if (c == '#') {
        break;
      } else if (c == '"') {
        // Quoted moves i past the closing quote, so text right after it starts a new word.
        words_.push_back(Quoted(line, i));
        quoted_.push_back(true);
      } else {
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
               line[i] != '#') {
          ++i;
        }
        words_.emplace_back(line.substr(start, i - start));
        quoted_.push_back(false);
      }
    }
  }

  // A quoted word: UTF-8 text in Windows-1252 out; \xHH is a raw byte.
  static std::string Quoted(std::string_view line, size_t& i) {
    std::string out;
    std::string pending;  // UTF-8 text not yet converted
    // Converting pending text in one piece keeps multi-byte UTF-8 sequences whole; a character
    // without a Windows-1252 code fails the whole word rather than becoming '?'.
    const auto flush = [&] {
      const auto converted = Utf8ToWindows1252(pending);
      if (!converted) {
        throw TLineError{"the text has a character without a Windows-1252 code (use \\xHH)"};
      }
      out += *converted;
      pending.clear();
    };
    ++i;
    while (true) {
      if (i >= line.size()) {
        throw TLineError{"the text has no closing quote"};
      }
      const char c = line[i++];
      if (c == '"') {
        break;
      }
      if (c != '\\') {
        pending += c;
        continue;
      }
      if (i >= line.size()) {
        throw TLineError{"the text ends with a lone backslash"};
      }
      const char e = line[i++];
      if (e == '\\' || e == '"') {
        pending += e;
      } else if (e == 'x' && i + 2 <= line.size()) {
        unsigned value = 0;
        const auto r = std::from_chars(line.data() + i, line.data() + i + 2, value, 16);
        // from_chars must consume both characters, so "\x4g" stops after one and is rejected.
        if (r.ec != std::errc() || r.ptr != line.data() + i + 2) {
          throw TLineError{"\\x needs two hexadecimal digits"};
        }
        // Pending text is converted before the raw byte is appended, so bytes stay in file order;
        // the raw byte skips conversion, and \x80 puts byte 0x80 into the text.
        flush();
        out += static_cast<char>(value);
        i += 2;
      } else {
        throw TLineError{"unknown escape \\" + std::string(1, e) + " (use \\\\, \\\" or \\xHH)"};
      }
    }
    flush();
    return out;
  }

  std::vector<std::string> words_;
  std::vector<bool> quoted_;
  size_t next_ = 0;
};

// Decimal, or hexadecimal after 0x; a leading '-' only where lo < 0.
int64_t Integer(const std::string& word, std::string_view what, int64_t lo, int64_t hi) {
  std::string_view digits = word;
  bool negative = false;
  // The '-' is accepted for every field, and the range check rejects it where lo is 0; "-0x10"
  // gives base 16, value 16 and the result -16.
  if (!digits.empty() && digits[0] == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  int base = 10;
  // "0x" alone stays decimal, where parsing stops at the x and the word is reported as not a
  // number.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint64_t value = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // A value too big for uint64 is not reported as unparsable; it goes on to be reported as out of
  // range.
  if (digits.empty() || r.ptr != digits.data() + digits.size() ||
      (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
    throw TLineError{std::string(what) + " \"" + word + "\" is not a number"};
  }
  const auto outOfRange = [&] {
    return TLineError{std::string(what) + " " + word + " is out of range (" + std::to_string(lo) +
                      " to " + std::to_string(hi) + ")"};
  };
  constexpr uint64_t Magnitude63 = uint64_t{1} << 63;
  // A magnitude of 2^63 fits only as a negative value, INT64_MIN; anything larger fits in no
  // int64.
  if (r.ec == std::errc::result_out_of_range || value > Magnitude63 ||
      (!negative && value == Magnitude63)) {
    throw outOfRange();
  }
  int64_t signedValue = static_cast<int64_t>(value);
  if (negative) {
    signedValue = value == Magnitude63 ? INT64_MIN : -signedValue;
  }
  if (signedValue < lo || signedValue > hi) {
    throw outOfRange();
  }
  return signedValue;
}

double Real(const std::string& word, std::string_view what, double lo, double hi) {
  double value = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), value);
  if (word.empty() || r.ec != std::errc() || r.ptr != word.data() + word.size()) {
    throw TLineError{std::string(what) + " \"" + word + "\" is not a number"};
  }
  // The negated form also rejects NaN, which fails every comparison; an infinity fails the bounds
  // as well.
  if (!(value >= lo && value <= hi)) {
    throw TLineError{std::string(what) + " " + word + " is out of range"};
  }
  return value;
}

constexpr int64_t U32Max = 0xFFFFFFFF;
constexpr int64_t CycleMax = int64_t{1} << 62;

class TParser {
 public:
  explicit TParser(TScenario& scenario) : s_(scenario) {}

  // An empty or comment-only line returns before started_ is set, so it does not count as the
  // first line.
  void Line(std::string_view line, uint64_t lineNumber) {
    TWords words(line);
    const auto keyword = words.TryNext();
    if (!keyword) {
      return;
    }
    if (*keyword == "boards") {
      Boards(words);
    } else if (*keyword == "board") {
      Board(words);
    } else if (*keyword == "highest") {
      // The line is kept so Finish can point at it; the value is compared with the board count
      // only there.
      highestLine_ = lineNumber;
      highest_ = static_cast<int32_t>(
          Integer(words.Next("the index"), "highest index", INT32_MIN, MaxBoards - 1));
    } else if (*keyword == "seed") {
      s_.seed = static_cast<uint64_t>(Integer(words.Next("the seed"), "seed", 0, INT64_MAX));
    } else if (*keyword == "fault") {
      Fault(words, lineNumber);
    } else {
      throw TLineError{"unknown keyword \"" + *keyword +
                       "\" (expected boards, board, highest, seed or fault)"};
    }
    words.End();
    started_ = true;
  }

  // Checks that need the whole file; returns the line at fault, 0 when none.
  uint64_t Finish(std::string& what) {
    const auto count = static_cast<int32_t>(s_.boards.size());
    // With no highest line the last board is the highest, so zero boards give -1.
    s_.highest = highest_.value_or(count - 1);
    if (s_.highest >= count) {
      what = "highest index " + std::to_string(s_.highest) + " is not below the board count " +
             std::to_string(count);
      // Only a highest line can get here, since the default count - 1 always lies below count.
      return highestLine_;
    }
    return 0;
  }

 private:
  void Boards(TWords& words) {
    // started_ is also set after a boards line itself, so a second boards line fails too.
    if (started_) {
      throw TLineError{"\"boards\" must come before every other line"};
    }
    const auto count = Integer(words.Next("the board count"), "board count", 0, MaxBoards);
    s_.boards.clear();
    for (uint32_t i = 0; i < count; ++i) {
      s_.boards.push_back(DefaultBoard(i));
    }
  }

  uint32_t BoardIndex(TWords& words) {
    const auto index = Integer(words.Next("the board index"), "board index", 0, MaxBoards - 1);
    // The two default boards allow only indices 0 and 1 until a boards line changes the count.
    if (index >= static_cast<int64_t>(s_.boards.size())) {
      throw TLineError{"board " + std::to_string(index) + " does not exist (there are " +
                       std::to_string(s_.boards.size()) + "; set \"boards\" first)"};
    }
    return static_cast<uint32_t>(index);
  }

  void Board(TWords& words) {
    TBoardSetup& board = s_.boards[BoardIndex(words)];
    const std::string property = words.Next("the property (name, layout, config, ...)");
    if (property == "name") {
      const std::string name = words.Next("the name in double quotes");
      if (!words.WasQuoted()) {
        throw TLineError{"the name must be in double quotes"};
      }
      // The limit is on Windows-1252 bytes after conversion, so "±" counts as one byte although it
      // takes two in the UTF-8 file.
      if (name.size() > MaxNameBytes) {
        throw TLineError{"the name is longer than " + std::to_string(MaxNameBytes) + " bytes"};
      }
      board.name = name;
    } else if (property == "layout") {
      const std::string layout = words.Next("the layout (8 or 4)");
      if (layout == "8") {
        // layout and config both write config: a later config line overwrites the layout bit,
        // while a later layout line changes only that bit.
        board.config |= LayoutBit;
      } else if (layout == "4") {
        board.config &= ~LayoutBit;
      } else {
        throw TLineError{"layout must be 8 or 4, not \"" + layout + "\""};
      }
    } else if (property == "config") {
      board.config = static_cast<uint32_t>(Integer(words.Next("the value"), "config", 0, U32Max));
    } else if (property == "depth") {
      board.depth = static_cast<uint32_t>(Integer(words.Next("the depth"), "depth", 1, MaxDepth));
    } else if (property == "noise") {
      board.noiseVolts = Real(words.Next("the volts"), "noise", 0.0, 100.0);
    } else if (property == "name-fails") {
      board.nameStatus =
          static_cast<uint32_t>(Integer(words.Next("the status"), "status", 1, U32Max));
    } else if (property == "absent") {
      board.absent = true;
    } else {
      throw TLineError{"unknown board property \"" + property +
                       "\" (expected name, layout, config, depth, noise, name-fails or absent)"};
    }
  }

  static std::array<bool, OperationCount> Operations(const std::string& list) {
    std::array<bool, OperationCount> chosen{};
    std::string_view rest = list;
    while (true) {
      // "PIO_In32,BRD_GetNameA" selects two operations and "all" selects every one; an empty item,
      // such as after a trailing comma, is an unknown operation.
      const size_t comma = rest.find(',');
      const std::string_view name = rest.substr(0, comma);
      bool known = false;
      for (size_t k = 0; k < OperationCount; ++k) {
        if (name == "all" || name == OperationNames[k]) {
          chosen[k] = true;
          known = true;
        }
      }
      if (!known) {
        throw TLineError{"unknown operation \"" + std::string(name) +
                         "\" (expected one of the seven function names or all)"};
      }
      if (comma == std::string_view::npos) {
        return chosen;
      }
      rest.remove_prefix(comma + 1);
    }
  }

  void Fault(TWords& words, uint64_t lineNumber) {
    TFault fault;
    const std::string kind =
        words.Next("the fault (shortfall, excess, count, stuck0, stuck1, range or delay)");
    using K = TFault::TKind;
    if (kind == "shortfall" || kind == "excess") {
      fault.kind = kind == "shortfall" ? K::Shortfall : K::Excess;
      fault.value = static_cast<uint32_t>(Integer(words.Next("the words"), "words", 1, MaxDepth));
    } else if (kind == "count") {
      fault.kind = K::Count;
      fault.value = static_cast<uint32_t>(Integer(words.Next("the count"), "count", 0, U32Max));
    } else if (kind == "stuck0" || kind == "stuck1") {
      fault.kind = kind == "stuck0" ? K::Stuck0 : K::Stuck1;
      fault.value = static_cast<uint32_t>(Integer(words.Next("the mask"), "mask", 0, U32Max));
    } else if (kind == "range") {
      fault.kind = K::Range;
      fault.value =
          static_cast<uint32_t>(Integer(words.Next("the range code"), "range code", 0, 7));
    } else if (kind == "delay") {
      fault.kind = K::Delay;
      fault.value = static_cast<uint32_t>(
          Integer(words.Next("the microseconds"), "microseconds", 0, 10'000'000));
      // Only delay takes an operation list, and it comes before the schedule on the line.
      fault.operations = Operations(words.Next("the operations"));
    } else {
      throw TLineError{"unknown fault \"" + kind +
                       "\" (expected shortfall, excess, count, stuck0, stuck1, range or delay)"};
    }
    fault.schedule = Schedule(words, lineNumber);
    // Only "board <i>" may follow the schedule; without it fault.board keeps its default, and
    // Line's End call rejects anything after the index.
    if (const auto word = words.TryNext()) {
      if (*word != "board") {
        throw TLineError{"unexpected \"" + *word + "\" at the end of the line"};
      }
      fault.board = BoardIndex(words);
    }
    s_.faults.push_back(fault);
  }

  static TSchedule Schedule(TWords& words, uint64_t lineNumber) {
    TSchedule schedule;
    using K = TSchedule::TKind;
    const std::string when = words.Next("the cycles (at, from, every or random)");
    if (when == "at" || when == "from") {
      schedule.kind = when == "at" ? K::At : K::From;
      schedule.cycle =
          static_cast<uint64_t>(Integer(words.Next("the cycle"), "cycle", 0, CycleMax));
    } else if (when == "every") {
      schedule.kind = K::Every;
      schedule.period =
          static_cast<uint64_t>(Integer(words.Next("the period"), "period", 1, CycleMax));
      // Without a from part the first firing is cycle n rather than 0: every 5 fires in cycles 5,
      // 10 and 15.
      schedule.cycle = schedule.period;
      if (words.Peek() == "from") {
        words.Next("from");
        schedule.cycle =
            static_cast<uint64_t>(Integer(words.Next("the cycle"), "cycle", 0, CycleMax));
      }
    } else if (when == "random") {
      schedule.kind = K::Random;
      schedule.percent = Real(words.Next("the percentage"), "percentage", 0.0, 100.0);
      // The salt ties the draw to the line, so random faults on different lines draw separately,
      // while parsing the same file again gives the same draws.
      schedule.salt = Mix(lineNumber);
    } else {
      throw TLineError{"expected at, from, every or random, not \"" + when + "\""};
    }
    return schedule;
  }

  TScenario& s_;
  bool started_ = false;
  std::optional<int32_t> highest_;
  uint64_t highestLine_ = 0;
};

}  // namespace

// clang-format off
const std::vector<TKeywordDoc> KeywordDocs = {
    {"boards", "boards <count>", "boards 3",
     "Replaces the board set by <count> default boards (0 to 64): even indices in the 8-channel "
     "layout, odd ones in the 4-channel layout. Must be the first line."},
    {"board name", "board <i> name \"<text>\"", "board 0 name \"Rig A \u00B15 V \\x80 (simulated)\"",
     "Board <i>'s name: UTF-8 in the file, Windows-1252 in BRD_GetNameA; \\xHH is a raw byte, "
     "\\\\ and \\\" stand for themselves. At most 255 bytes."},
    {"board layout", "board <i> layout 8|4", "board 1 layout 8",
     "Sets (8) or clears (4) bit 11 of the configuration value: 8 or 4 channels per converter."},
    {"board config", "board <i> config <value>", "board 0 config 0x00000C05",
     "The whole configuration value read at 0x38; the layout follows its bit 11."},
    {"board depth", "board <i> depth <words>", "board 0 depth 16",
     "FIFO depth in words (1 to 65536, default 64). Words pushed into a full FIFO are lost."},
    {"board noise", "board <i> noise <volts>", "board 1 noise 0.002",
     "Adds uniform noise of up to <volts> to every conversion, from the seed."},
    {"board name-fails", "board <i> name-fails <status>", "board 1 name-fails 0xE0000011",
     "BRD_GetNameA for board <i> returns <status> (non-zero) and an empty name."},
    {"board absent", "board <i> absent", "board 1 absent",
     "Board <i> answers like an empty slot: reads give 0xFFFFFFFF, writes do nothing."},
    {"highest", "highest <index>", "highest -1",
     "What BRD_GetHighestBoardIndex returns (default: board count - 1); indices above it are "
     "invalid. Negative: no boards."},
    {"seed", "seed <n>", "seed 42",
     "Seed of the noise and of random faults (default 1). Equal seeds give equal runs."},
    {"fault shortfall", "fault shortfall <words> <when> [board <i>]", "fault shortfall 3 at 2",
     "The cycle's last <words> commands push nothing, so the FIFO holds fewer words."},
    {"fault excess", "fault excess <words> <when> [board <i>]", "fault excess 24 from 1",
     "The FIFO gets <words> more words than commanded: the cycle's words once more, in order."},
    {"fault count", "fault count <value> <when> [board <i>]", "fault count 0x90000000 every 5",
     "The count register reads <value>, whatever the FIFO holds."},
    {"fault stuck0", "fault stuck0 <mask> <when> [board <i>]", "fault stuck0 0x00000004 from 3 board 0",
     "The bits of <mask> read as 0 in every word from the FIFO data register."},
    {"fault stuck1", "fault stuck1 <mask> <when> [board <i>]", "fault stuck1 0x00008000 at 1",
     "The bits of <mask> read as 1 in every word from the FIFO data register."},
    {"fault range", "fault range <code> <when> [board <i>]", "fault range 6 every 2 from 1",
     "Words carry range code <code> (0 to 7) instead of the commanded one; the sample is still "
     "converted under the commanded range."},
    {"fault delay", "fault delay <us> <op>[,<op>...]|all <when> [board <i>]",
     "fault delay 500 PIO_In32,BRD_GetNameA from 0",
     "Each call of the named operations takes <us> more microseconds (busy wait)."},
    {"at", "at <cycle>", "fault shortfall 1 at 0",
     "Only in cycle <cycle>. Cycle 0 is before the first start write; cycle n begins with the "
     "n-th write of 0x40 to 0x00 on any board."},
    {"from", "from <cycle>", "fault excess 1 from 4", "In every cycle from <cycle> on."},
    {"every", "every <n> [from <cycle>]", "fault count 40 every 3 from 2",
     "In cycles <cycle>, <cycle>+<n>, ...; <cycle> defaults to <n>."},
    {"random", "random <percent>", "fault shortfall 2 random 12.5",
     "In each cycle from 1 with the chance <percent>, drawn from the seed, the cycle number and "
     "the line number: reproducible."},
};
// clang-format on

TParseResult ParseScenario(std::string_view text, std::string_view fileName) {
  TScenario scenario = DefaultScenario();
  TParser parser(scenario);
  uint64_t lineNumber = 0;
  const auto failure = [&](uint64_t line, const std::string& what) {
    return TParseResult{std::nullopt,
                        std::string(fileName) + ":" + std::to_string(line) + ": " + what};
  };
  // Lines end at '\n' only; a final newline ends the loop without an extra empty line, and a last
  // line without one is still parsed.
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.find('\0') != std::string_view::npos) {
      return failure(lineNumber, "the line contains a NUL byte");
    }
    try {
      parser.Line(line, lineNumber);
    } catch (const TLineError& e) {
      // The first bad line ends parsing, and none of the partly built scenario is returned.
      return failure(lineNumber, e.what);
    }
  }
  std::string what;
  // Finish signals failure only through what, so an empty what means success whatever line number
  // comes back.
  if (const uint64_t line = parser.Finish(what); !what.empty()) {
    return failure(line, what);
  }
  return TParseResult{std::move(scenario), {}};
}

TParseResult LoadScenarioFile(const std::string& path) {
  // Binary mode keeps every byte, including '\r', which the word splitter treats as a space.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // errno is saved at once so that building the message cannot overwrite it.
    const int error = errno;
    return TParseResult{std::nullopt, path + ": cannot be opened (" + std::strerror(error) + ")"};
  }
  std::ostringstream text;
  text << file.rdbuf();
  // An empty file is not a read error: it parses to the default scenario with its two boards.
  if (file.bad()) {
    return TParseResult{std::nullopt, path + ": cannot be read"};
  }
  return ParseScenario(text.str(), path);
}

}  // namespace tarnix_sim
