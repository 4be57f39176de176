#include "ScenarioParser.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ScenarioTokenizer.h"

namespace simulator {

namespace {

// Held as int64_t so Integer's bounds can cover the whole uint32_t range.
constexpr int64_t U32Max = 0xFFFFFFFF;
// The largest cycle or period a schedule accepts, 2^62.
constexpr int64_t CycleMax = int64_t{1} << 62;

// Keeps a reference to the scenario and a view of the file name, so both must outlive the parser;
// ParseScenario owns both for the whole parse.
class TParser {
 public:
  TParser(TScenario& scenario, std::string_view fileName)
      : scenario_(scenario), fileName_(fileName) {}

  void Line(std::string_view line, uint64_t lineNumber) {
    // Before the tokens are split: a quoted path is not text to convert.
    if (const auto rest = AfterReplay(line)) {
      // Blank and comment-only lines return before started_ is set, so they may come before a
      // replay line; any statement before it fails here.
      if (started_) {
        throw TLineError{"\"replay\" must be the scenario's only statement"};
      }
      scenario_.replay = Replay(*rest);
      // Setting started_ makes a second replay line fail at the check above, while
      // scenario_.replay makes every other keyword fail further down.
      started_ = true;
      return;
    }
    TScenarioTokenizer tokens(line);
    const auto keyword = tokens.TryNext();
    // The line is empty or holds only whitespace and a comment.
    if (!keyword) {
      return;
    }
    if (scenario_.replay) {
      throw TLineError{"a scenario that replays a recording has no other statements"};
    }
    if (*keyword == "boards") {
      Boards(tokens);
    } else if (*keyword == "board") {
      Board(tokens);
    } else if (*keyword == "highest") {
      highestLine_ = lineNumber;
      // The index is kept aside rather than written to the scenario, so Finish can tell "not
      // given" from a value; a later "highest" line overwrites both it and its line number.
      highest_ = static_cast<int32_t>(
          Integer(tokens.Next("the index"), "highest index", INT32_MIN, MaxBoards - 1));
    } else if (*keyword == "seed") {
      // Seeds above INT64_MAX cannot be written, since Integer's bounds are signed.
      scenario_.seed =
          static_cast<uint64_t>(Integer(tokens.Next("the seed"), "seed", 0, INT64_MAX));
    } else if (*keyword == "fault") {
      Fault(tokens, lineNumber);
    } else if (*keyword == "input") {
      Input(tokens);
    } else if (*keyword == "analog") {
      Analog(tokens);
    } else {
      throw TLineError{
          "unknown keyword \"" + *keyword +
          "\" (expected boards, board, highest, seed, fault, input, analog or replay)"};
    }
    // Handlers read only the tokens they need, so this one check rejects trailing tokens for every
    // keyword.
    tokens.End();
    started_ = true;
  }

  // Checks that need the whole file; returns the line at fault, 0 when none.
  uint64_t Finish(std::string& what) {
    // Example: with 3 boards and no "highest" line, highest becomes 2; "highest 3" fails and names
    // the line it came from. Negative values always pass.
    const auto count = static_cast<int32_t>(scenario_.boards.size());
    scenario_.highest = highest_.value_or(count - 1);
    if (scenario_.highest >= count) {
      what = "highest index " + std::to_string(scenario_.highest) +
             " is not below the board count " + std::to_string(count);
      return highestLine_;
    }
    // Success is signalled by what staying empty, not by the return value.
    return 0;
  }

 private:
  // "replay <file> [timed]" from the raw line: a path is bytes, not text to
  // convert, so a quoted one keeps only \" and \\ as escapes.
  static std::optional<std::string_view> AfterReplay(std::string_view line) {
    constexpr std::string_view Keyword = "replay";
    const size_t start = line.find_first_not_of(" \t\r");
    // Leading spaces, tabs and '\r' are skipped, so an indented "replay" still counts.
    if (start == std::string_view::npos || line.substr(start, Keyword.size()) != Keyword) {
      return std::nullopt;
    }
    const std::string_view rest = line.substr(start + Keyword.size());
    // The keyword must be followed by whitespace, '#' or the end of the line, so "replayed ..." is
    // left to the tokenizer and fails there as an unknown keyword.
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t' && rest[0] != '\r' && rest[0] != '#') {
      return std::nullopt;
    }
    return rest;
  }

  TReplaySource Replay(std::string_view rest) const {
    // Advances the parameter copy of rest in place, past spaces, tabs and '\r'.
    const auto skip = [&] {
      while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\r')) {
        rest.remove_prefix(1);
      }
    };
    skip();
    std::string path;
    if (!rest.empty() && rest[0] == '"') {
      size_t i = 1;
      while (true) {
        if (i >= rest.size()) {
          throw TLineError{"the file name has no closing quote"};
        }
        char c = rest[i++];
        if (c == '"') {
          break;
        }
        if (c == '\\' && i < rest.size() && (rest[i] == '"' || rest[i] == '\\')) {
          c = rest[i++];
        }
        path += c;
      }
      // Drops everything up to and including the closing quote, so only the text after the path
      // goes to the tokenizer.
      rest.remove_prefix(i);
    } else {
      size_t i = 0;
      // An unquoted path runs to the next whitespace or '#'.
      while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t' && rest[i] != '\r' &&
             rest[i] != '#') {
        ++i;
      }
      path = rest.substr(0, i);
      rest.remove_prefix(i);
    }
    // Catches a bare "replay", "replay \"\"" and "replay #...".
    if (path.empty()) {
      throw TLineError{"missing the recording's file name"};
    }
    TReplaySource source;
    // What follows the path is tokenized normally and may hold only "timed" and a comment.
    TScenarioTokenizer after(rest);
    if (after.Peek() == "timed") {
      after.Next("timed");
      source.timed = true;
    }
    after.End();
    const size_t slash = fileName_.rfind('/');
    // A relative path is joined to the scenario file's folder: a file "tests/s.txt" with path
    // "rec.bin" gives "tests/rec.bin". A file name without '/' leaves the path relative to the
    // working directory. path[0] can be read because the empty path was rejected above.
    if (path[0] != '/' && slash != std::string_view::npos) {
      path = std::string(fileName_.substr(0, slash + 1)) + path;
    }
    source.path = std::move(path);
    return source;
  }

  void Boards(TScenarioTokenizer& tokens) {
    if (started_) {
      throw TLineError{"\"boards\" must come before every other line"};
    }
    // From 0 to 64 boards; the list is rebuilt from DefaultBoard, which replaces the boards of
    // DefaultScenario.
    const auto count = Integer(tokens.Next("the board count"), "board count", 0, MaxBoards);
    scenario_.boards.clear();
    for (uint32_t i = 0; i < count; ++i) {
      scenario_.boards.push_back(DefaultBoard(i));
    }
  }

  uint32_t BoardIndex(TScenarioTokenizer& tokens) {
    const auto index = Integer(tokens.Next("the board index"), "board index", 0, MaxBoards - 1);
    // Besides the fixed bound of 63, the index must name a board that exists: with 3 boards,
    // "board 5 ..." fails.
    if (index >= static_cast<int64_t>(scenario_.boards.size())) {
      throw TLineError{"board " + std::to_string(index) + " does not exist (there are " +
                       std::to_string(scenario_.boards.size()) + "; set \"boards\" first)"};
    }
    return static_cast<uint32_t>(index);
  }

  void Board(TScenarioTokenizer& tokens) {
    // The reference holds for the rest of this line, since only Boards resizes the vector.
    TBoardSetup& board = scenario_.boards[BoardIndex(tokens)];
    const std::string property = tokens.Next("the property (name, layout, config, ...)");
    if (property == "name") {
      const std::string name = tokens.Next("the name in double quotes");
      // Only a quoted token has gone through the Windows-1252 conversion and may hold spaces.
      if (!tokens.WasQuoted()) {
        throw TLineError{"the name must be in double quotes"};
      }
      // Measured after conversion, so the limit counts Windows-1252 bytes: an "é" is two bytes of
      // UTF-8 but one here.
      if (name.size() > MaxNameBytes) {
        throw TLineError{"the name is longer than " + std::to_string(MaxNameBytes) + " bytes"};
      }
      board.name = name;
    } else if (property == "layout") {
      const std::string layout = tokens.Next("the layout (8 or 4)");
      if (layout == "8") {
        // Only LayoutBit changes. A later "config" line replaces every bit, this one included, so
        // "layout 8" then "config 0" leaves the 4-channel layout.
        board.config |= LayoutBit;
      } else if (layout == "4") {
        board.config &= ~LayoutBit;
      } else {
        throw TLineError{"layout must be 8 or 4, not \"" + layout + "\""};
      }
    } else if (property == "config") {
      board.config = static_cast<uint32_t>(Integer(tokens.Next("the value"), "config", 0, U32Max));
    } else if (property == "depth") {
      board.depth = static_cast<uint32_t>(Integer(tokens.Next("the depth"), "depth", 1, MaxDepth));
    } else if (property == "noise") {
      board.noiseVolts = Real(tokens.Next("the volts"), "noise", 0.0, 100.0);
    } else if (property == "name-fails") {
      // Zero means the call succeeds, so the lowest status allowed is 1.
      board.nameStatus =
          static_cast<uint32_t>(Integer(tokens.Next("the status"), "status", 1, U32Max));
    } else if (property == "absent") {
      board.absent = true;
    } else {
      throw TLineError{"unknown board property \"" + property +
                       "\" (expected name, layout, config, depth, noise, name-fails or absent)"};
    }
  }

  // "all" or "board <i>", then optionally "channel <k>": the inputs a line sets.
  std::vector<TAnalogInput*> Inputs(TScenarioTokenizer& tokens) {
    // "all" with zero boards selects nothing; the rest of the line is still checked.
    const std::string which = tokens.Next("the inputs (all or board <i>)");
    std::vector<TBoardSetup*> boards;
    if (which == "all") {
      for (TBoardSetup& board : scenario_.boards) {
        boards.push_back(&board);
      }
    } else if (which == "board") {
      boards.push_back(&scenario_.boards[BoardIndex(tokens)]);
    } else {
      throw TLineError{"expected all or board <i>, not \"" + which + "\""};
    }
    std::optional<uint32_t> channel;
    // Without "channel" every input of each chosen board is selected: 16 per board.
    if (tokens.Peek() == "channel") {
      tokens.Next("channel");
      channel = InputNumber(tokens);
    }
    std::vector<TAnalogInput*> inputs;
    for (TBoardSetup* board : boards) {
      for (uint32_t k = 0; k < InputsPerBoard; ++k) {
        if (!channel || *channel == k) {
          // The pointers aim into the boards' arrays and are used within the same line, before any
          // resize.
          inputs.push_back(&board->inputs[k]);
        }
      }
    }
    return inputs;
  }

  static uint32_t InputNumber(TScenarioTokenizer& tokens) {
    return static_cast<uint32_t>(
        Integer(tokens.Next("the channel"), "channel", 0, InputsPerBoard - 1));
  }

  static double Volts(TScenarioTokenizer& tokens, const std::string& what) {
    return Real(tokens.Next("the " + what), what, -100.0, 100.0);
  }

  void Input(TScenarioTokenizer& tokens) {
    const std::vector<TAnalogInput*> inputs = Inputs(tokens);
    const std::string kind = tokens.Next("the signal (grounded, dc, sine, square or default)");
    // The whole signal is replaced. "default" leaves a default-built signal, resetting any earlier
    // one, and "grounded" is Dc with 0 V.
    TAppliedSignal signal;
    using TKind = TAppliedSignal::TKind;
    if (kind == "grounded") {
      signal.kind = TKind::Dc;
    } else if (kind == "dc") {
      signal.kind = TKind::Dc;
      signal.volts = Volts(tokens, "volts");
    } else if (kind == "sine" || kind == "square") {
      signal.kind = kind == "sine" ? TKind::Sine : TKind::Square;
      signal.volts = Real(tokens.Next("the amplitude"), "amplitude", 0.0, 100.0);
      signal.hertz = Real(tokens.Next("the frequency"), "frequency", 0.0, 1e6);
      // Any token after the frequency is read as the phase, so a stray word fails as "not a
      // number" rather than as an unexpected token.
      if (!tokens.Empty()) {
        signal.phaseDegrees = Real(tokens.Next("the phase"), "phase", -360.0, 360.0);
      }
    } else if (kind != "default") {
      throw TLineError{"unknown signal \"" + kind +
                       "\" (expected grounded, dc, sine, square or default)"};
    }
    for (TAnalogInput* input : inputs) {
      input->signal = signal;
    }
  }

  void Analog(TScenarioTokenizer& tokens) {
    const std::vector<TAnalogInput*> inputs = Inputs(tokens);
    const std::string what = tokens.Next(
        "the imperfection (offset, gain, noise, drift, step, crosstalk, missing-code or "
        "stuck-code)");
    // Every value is parsed and checked before any input changes, so a bad value leaves the
    // scenario as it was. Each imperfection touches only its own fields, so earlier ones stay in
    // force.
    std::function<void(TAnalogInput&)> set;
    if (what == "offset") {
      const double volts = Volts(tokens, "volts");
      set = [=](TAnalogInput& in) { in.offsetVolts = volts; };
    } else if (what == "gain") {
      const double ppm = Real(tokens.Next("the ppm"), "gain", -1e6, 1e6);
      set = [=](TAnalogInput& in) { in.gainPpm = ppm; };
    } else if (what == "noise") {
      const double sigma = Real(tokens.Next("the volts rms"), "noise", 0.0, 100.0);
      set = [=](TAnalogInput& in) { in.noiseSigmaVolts = sigma; };
    } else if (what == "drift") {
      const double perHour = Volts(tokens, "volts per hour");
      set = [=](TAnalogInput& in) { in.driftVoltsPerHour = perHour; };
    } else if (what == "step") {
      const double volts = Volts(tokens, "volts");
      // The step's volts must be followed by the literal word "at".
      if (tokens.Next("at <seconds>") != "at") {
        throw TLineError{"expected at <seconds> after the step's volts"};
      }
      const double seconds = Real(tokens.Next("the seconds"), "seconds", 0.0, 1e9);
      set = [=](TAnalogInput& in) {
        in.stepVolts = volts;
        in.stepSeconds = seconds;
      };
    } else if (what == "crosstalk") {
      TCoupling coupling;
      const double dB = Real(tokens.Next("the dB"), "crosstalk", -200.0, 0.0);
      // Examples: -20 dB gives a ratio of 0.1, 0 dB gives 1 and -200 dB gives 1e-10.
      coupling.ratio = std::pow(10.0, dB / 20.0);
      if (tokens.Next("from previous|<channel>") != "from") {
        throw TLineError{"expected from previous|<channel> after the dB"};
      }
      // "previous" picks the Previous source; anything else must be a channel number from 0 to 15.
      if (tokens.Peek() == "previous") {
        tokens.Next("previous");
        coupling.source = TCoupling::TSource::Previous;
      } else {
        coupling.source = TCoupling::TSource::Input;
        coupling.input = InputNumber(tokens);
      }
      set = [=](TAnalogInput& in) { in.coupling = coupling; };
    } else if (what == "missing-code" || what == "stuck-code") {
      // Codes are limited to the signed 16-bit range.
      const auto code =
          static_cast<int32_t>(Integer(tokens.Next("the code"), "code", -32768, 32767));
      if (what == "missing-code") {
        set = [=](TAnalogInput& in) { in.missingCode = code; };
      } else {
        set = [=](TAnalogInput& in) { in.stuckCode = code; };
      }
    } else {
      throw TLineError{"unknown imperfection \"" + what +
                       "\" (expected offset, gain, noise, drift, step, crosstalk, missing-code "
                       "or stuck-code)"};
    }
    for (TAnalogInput* input : inputs) {
      set(*input);
    }
  }

  // The list is one token, so commas may not have spaces around them. Each name is compared with
  // OperationNames and "all" marks every entry; repeated names are harmless. An empty name, as in
  // a trailing comma, matches nothing and fails.
  static std::array<bool, OperationCount> Operations(const std::string& list) {
    std::array<bool, OperationCount> chosen{};
    std::string_view rest = list;
    while (true) {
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

  void Fault(TScenarioTokenizer& tokens, uint64_t lineNumber) {
    TFault fault;
    // The line reads kind, value, schedule, then an optional "board <i>".
    const std::string kind =
        tokens.Next("the fault (shortfall, excess, count, stuck0, stuck1, range, frozen or delay)");
    using TKind = TFault::TKind;
    if (kind == "shortfall" || kind == "excess") {
      fault.kind = kind == "shortfall" ? TKind::Shortfall : TKind::Excess;
      // Shortfall and excess take from 1 to MaxDepth words.
      fault.value = static_cast<uint32_t>(Integer(tokens.Next("the words"), "words", 1, MaxDepth));
    } else if (kind == "count") {
      fault.kind = TKind::Count;
      fault.value = static_cast<uint32_t>(Integer(tokens.Next("the count"), "count", 0, U32Max));
    } else if (kind == "stuck0" || kind == "stuck1") {
      fault.kind = kind == "stuck0" ? TKind::Stuck0 : TKind::Stuck1;
      fault.value = static_cast<uint32_t>(Integer(tokens.Next("the mask"), "mask", 0, U32Max));
    } else if (kind == "range") {
      fault.kind = TKind::Range;
      fault.value =
          static_cast<uint32_t>(Integer(tokens.Next("the range code"), "range code", 0, 7));
    } else if (kind == "frozen") {
      // Frozen takes no value.
      fault.kind = TKind::Frozen;
    } else if (kind == "delay") {
      fault.kind = TKind::Delay;
      fault.value = static_cast<uint32_t>(
          Integer(tokens.Next("the microseconds"), "microseconds", 0, 10'000'000));
      fault.operations = Operations(tokens.Next("the operations"));
    } else {
      throw TLineError{
          "unknown fault \"" + kind +
          "\" (expected shortfall, excess, count, stuck0, stuck1, range, frozen or delay)"};
    }
    fault.schedule = Schedule(tokens, lineNumber);
    // After the schedule only "board" may follow; the End check in Line rejects anything after its
    // index. Without it the fault applies to every board.
    if (const auto token = tokens.TryNext()) {
      if (*token != "board") {
        throw TLineError{"unexpected \"" + *token + "\" at the end of the line"};
      }
      fault.board = BoardIndex(tokens);
    }
    scenario_.faults.push_back(fault);
  }

  static TSchedule Schedule(TScenarioTokenizer& tokens, uint64_t lineNumber) {
    TSchedule schedule;
    using TKind = TSchedule::TKind;
    const std::string when = tokens.Next("the cycles (at, from, every or random)");
    if (when == "at" || when == "from") {
      schedule.kind = when == "at" ? TKind::At : TKind::From;
      schedule.cycle =
          static_cast<uint64_t>(Integer(tokens.Next("the cycle"), "cycle", 0, CycleMax));
    } else if (when == "every") {
      schedule.kind = TKind::Every;
      schedule.period =
          static_cast<uint64_t>(Integer(tokens.Next("the period"), "period", 1, CycleMax));
      // With no "from", "every 10" starts at cycle 10; "every 10 from 3" starts at 3.
      schedule.cycle = schedule.period;
      if (tokens.Peek() == "from") {
        tokens.Next("from");
        schedule.cycle =
            static_cast<uint64_t>(Integer(tokens.Next("the cycle"), "cycle", 0, CycleMax));
      }
    } else if (when == "random") {
      schedule.kind = TKind::Random;
      schedule.percent = Real(tokens.Next("the percentage"), "percentage", 0.0, 100.0);
      // The salt comes from the line number, so random faults on different lines get different
      // salts, and the same file with the same seed gives the same result.
      schedule.salt = Mix(lineNumber);
    } else {
      throw TLineError{"expected at, from, every or random, not \"" + when + "\""};
    }
    return schedule;
  }

  TScenario& scenario_;
  std::string_view fileName_;
  // False until the first statement; blank and comment lines leave it unchanged.
  bool started_ = false;
  std::optional<int32_t> highest_;
  uint64_t highestLine_ = 0;
};

}  // namespace

TParseResult ParseScenario(std::string_view text, std::string_view fileName) {
  TScenario scenario = DefaultScenario();
  TParser parser(scenario, fileName);
  uint64_t lineNumber = 0;
  const auto failure = [&](uint64_t line, const std::string& what) {
    return TParseResult{std::nullopt,
                        std::string(fileName) + ":" + std::to_string(line) + ": " + what};
  };
  // A final line without '\n' is still read, and a trailing '\n' makes no extra empty line because
  // the loop stops once the text is empty. '\r' is treated as whitespace, so CRLF files parse
  // alike.
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Rejected before tokenizing.
    if (line.find('\0') != std::string_view::npos) {
      return failure(lineNumber, "the line contains a NUL byte");
    }
    try {
      parser.Line(line, lineNumber);
    } catch (const TLineError& e) {
      // The first failing line ends the parse; the partly built scenario is discarded.
      return failure(lineNumber, e.what);
    }
  }
  std::string what;
  if (const uint64_t line = parser.Finish(what); !what.empty()) {
    return failure(line, what);
  }
  return TParseResult{std::move(scenario), {}};
}

}  // namespace simulator
