/*
 * Converts board-library calls between three forms: a record built from a call's C arguments and
 * answer, a trace line, and a compact entry in a TRecording. The per-operation code for storing,
 * printing and parsing is generated from the TARNIX_OPERATIONS list and each operation's
 * TARNIX_RECORD_ table, so all three follow the same field order. Records are built with
 * TArgumentsOf::Of and then AddAnswer, and FormatCall writes them as lines. Loading goes the other
 * way: LoadRecordingFile reads the bytes, ParseRecording checks the version line and splits the
 * lines, ParseCall reads each line, and TRecording::Add stores it.
 */
#include "Recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "ScenarioTokenizer.h"
#include "Trace.h"

namespace simulator {

namespace {

// Held as int64_t so an unsigned 32-bit bound fits the signed range that SignedToken and Integer
// check.
constexpr int64_t U32Max = 0xFFFFFFFF;

// Gives back a signed value from its stored bits, so 0xFFFFFFFF prints as -1.
int32_t AsSigned(uint32_t bits) {
  return static_cast<int32_t>(bits);
}

// How each kind of field of the table is kept from its C argument.
int64_t StoredBoard(int64_t board) {
  return board;
}
uint32_t StoredDecimal(uint32_t value) {
  return value;
}
// A signed argument is kept as its two's complement bits in a uint32_t field: -1 is stored as
// 0xFFFFFFFF, and PrintSigned32 reverses this.
uint32_t StoredSigned32(int32_t value) {
  return static_cast<uint32_t>(value);
}
uint32_t StoredHex(uint32_t value) {
  return value;
}
uint32_t StoredOffset(uint32_t offset) {
  return offset;
}
double StoredReal(double value) {
  return value;
}
// Only whether the pointer is null is recorded; nothing is read through it before the call.
bool StoredNullFlag(const void* pointer) {
  return pointer == nullptr;
}

}  // namespace

// For each operation this defines TArgumentsOf<op>::Of with that operation's own parameter list.
// Its table expands the store macro once per field and the answer macro to nothing, because the
// answer is added later by AddAnswer.
#define RECORDING_STORE(kind, member, argument, what) call.member = Stored##kind(argument);
#define RECORDING_NO_ANSWER(kind, what)
#define RECORDING_ARGUMENTS_OF(result, name, op, parameters, arguments)     \
  TCallRecord TArgumentsOf<TOperation::op>::Of parameters {                 \
    TCallRecord call;                                                       \
    call.operation = TOperation::op;                                        \
    TARNIX_RECORD_##name(RECORDING_STORE, RECORDING_NO_ANSWER) return call; \
  }
TARNIX_OPERATIONS(RECORDING_ARGUMENTS_OF)
#undef RECORDING_ARGUMENTS_OF
#undef RECORDING_NO_ANSWER
#undef RECORDING_STORE

void AddAnswer(TCallRecord& call, TOperationTag<TOperation::GetName> /*operation*/, uint32_t result,
               const int64_t& /*board*/, const uint32_t& capacity, char* const& name,
               uint32_t* const& length) {
  // The length is read only through a non-null pointer; otherwise it stays 0.
  call.result = result;
  call.length = length != nullptr ? *length : 0;
  if (name != nullptr) {
    // The scan stops at capacity even when no NUL came first, so a buffer of capacity 4 holding
    // "ABCDEF" is kept as "ABCD".
    size_t n = 0;
    while (n < capacity && name[n] != '\0') {
      ++n;
    }
    call.name.assign(name, n);
  }
}

namespace {

// How each kind of field of the table is written.
void PrintBoard(TTraceLine& line, int64_t board) {
  line.Signed(board);
}
void PrintDecimal(TTraceLine& line, uint32_t value) {
  line.Signed(value);
}
void PrintSigned32(TTraceLine& line, uint32_t bits) {
  line.Signed(AsSigned(bits));
}
void PrintHex(TTraceLine& line, uint32_t value) {
  line.Hex(value);
}
void PrintOffset(TTraceLine& line, uint32_t offset) {
  line.Offset(offset);
}
void PrintReal(TTraceLine& line, double value) {
  line.Real(value);
}
// Writes nothing: a null pointer shows up in the answer instead, as "null" after length= or name=.
void PrintNullFlag(TTraceLine& /*line*/, bool /*null*/) {}

void PrintAnswerSigned32(TTraceLine& line, const TCallRecord& call) {
  line.Signed(AsSigned(call.result));
}
void PrintAnswerHex(TTraceLine& line, const TCallRecord& call) {
  line.Hex(call.result);
}
// The answer is the status in hex, then length= and name=, each given as null when its pointer was
// null; ParseAnswerName reads them in this order.
void PrintAnswerName(TTraceLine& line, const TCallRecord& call) {
  line.Hex(call.result).Field("length");
  line.Raw(call.lengthNull ? "null" : std::to_string(call.length)).Field("name");
  if (call.nameNull) {
    line.Raw("null");
  } else {
    line.Quoted(call.name);
  }
}

}  // namespace

// Fields are printed in table order, and the answer macro writes the arrow and then the result;
// ParseCall's macros read in the same order, so one table governs both directions.
#define RECORDING_PRINT(kind, member, argument, what) Print##kind(line, call.member);
#define RECORDING_PRINT_ANSWER(kind, what) \
  line.Arrow();                            \
  PrintAnswer##kind(line, call);
#define RECORDING_PRINT_ARM(result, name, operation, parameters, arguments) \
  case TOperation::operation:                                               \
    TARNIX_RECORD_##name(RECORDING_PRINT, RECORDING_PRINT_ANSWER) break;

std::string FormatCall(const TCallRecord& call) {
  TTraceLine line(call.us, call.operation);
  switch (call.operation) { TARNIX_OPERATIONS(RECORDING_PRINT_ARM) }
  // took comes after the answer; ParseCall accepts it only there, just before the end of the line.
  if (call.took) {
    line.Field("took").Raw(std::to_string(*call.took));
  }
  return line.Text();
}

#undef RECORDING_PRINT_ARM
#undef RECORDING_PRINT_ANSWER
#undef RECORDING_PRINT

// The text before the first space (the time) is cut off, and so is everything from " ->" on. For
// example, "12 PIO_In32 0 0x28 -> 0x5" becomes "PIO_In32 0 0x28". Without an arrow the count is
// huge, and substr then keeps the rest of the line.
std::string DescribeCall(const TCallRecord& call) {
  std::string text = FormatCall(call);
  // Without the time in front and the results behind.
  const size_t space = text.find(' ');
  const size_t arrow = text.find(" ->");
  return text.substr(space + 1, arrow - space - 1);
}

// The time is not kept in the compact form, so us stays 0. The value field is PIO_Out32's value or
// BRD_GetNameA's length, and detail indexes names_ or rates_ only for those two operations.
TCallRecord TRecording::Call(size_t index) const {
  const TCompact& c = calls_[index];
  TCallRecord call;
  call.operation = c.operation;
  call.board = c.board;
  call.argument = c.argument;
  call.result = c.result;
  if ((c.flags & HasTook) != 0) {
    call.took = c.took;
  }
  switch (c.operation) {
    case TOperation::Out32:
      call.value = c.value;
      break;
    case TOperation::GetName:
      call.lengthNull = (c.flags & LengthNull) != 0;
      call.length = c.value;
      call.nameNull = (c.flags & NameNull) != 0;
      call.name = names_[c.detail];
      break;
    case TOperation::SetRate:
      call.rate = rates_[c.detail];
      break;
    default:
      break;
  }
  return call;
}

// A 64 MiB file has at most 2^26 lines, so the line number fits in 32 bits. A missing took is
// stored as 0 with HasTook clear. Each BRD_GetNameA and ADC_SetRate call gets its own entry in
// names_ or rates_, even when the value repeats.
void TRecording::Add(const TCallRecord& call, uint64_t line) {
  TCompact c{};
  c.operation = call.operation;
  c.board = call.board;
  c.argument = call.argument;
  c.value = call.value;
  c.result = call.result;
  c.took = call.took.value_or(0);
  c.line = static_cast<uint32_t>(line);
  c.flags = call.took ? HasTook : 0;
  if (call.operation == TOperation::GetName) {
    c.value = call.length;
    c.flags |= (call.lengthNull ? LengthNull : 0) | (call.nameNull ? NameNull : 0);
    c.detail = static_cast<uint32_t>(names_.size());
    names_.push_back(call.name);
  } else if (call.operation == TOperation::SetRate) {
    c.detail = static_cast<uint32_t>(rates_.size());
    rates_.push_back(call.rate);
  }
  calls_.push_back(c);
}

namespace {

// One line's tokens, read left to right; every mistake is a TLineError.
class TCallTokenizer {
 public:
  explicit TCallTokenizer(std::string_view line) : rest_(line) {}

  // Only spaces separate tokens; a tab belongs to the token it sits in.
  bool AtEnd() {
    Skip();
    return rest_.empty();
  }

  // Runs of spaces are skipped. At the end of the line this throws "missing <what>".
  std::string Next(std::string_view what) {
    Skip();
    if (rest_.empty()) {
      throw TLineError{"missing " + std::string(what)};
    }
    const size_t end = rest_.find(' ');
    std::string token(rest_.substr(0, end));
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
    return token;
  }

  // The token must be followed by a space or the end, so "->x" does not count as "->".
  void Expect(std::string_view token, std::string_view after) {
    Skip();
    if (rest_.substr(0, token.size()) != token ||
        (rest_.size() > token.size() && rest_[token.size()] != ' ')) {
      throw TLineError{"expected \"" + std::string(token) + "\" after " + std::string(after)};
    }
    rest_.remove_prefix(token.size());
  }

  // key=value: true with the value's start left in rest, false when the
  // next token is not this key.
  bool Key(std::string_view key) {
    // When the key is absent nothing is consumed, so callers can test optional keys such as took.
    // Something must follow the '=': "took=" then fails in the Next that reads the value.
    Skip();
    if (rest_.size() <= key.size() || rest_.substr(0, key.size()) != key ||
        rest_[key.size()] != '=') {
      return false;
    }
    rest_.remove_prefix(key.size() + 1);
    return true;
  }

  // "..." with \", \\ and \xHH; the bytes as they are otherwise.
  std::optional<std::string> QuotedOrNull(std::string_view what) {
    // null must stand alone as a token: "nullx" falls through to the quote check and is refused.
    if (rest_.substr(0, 4) == "null" && (rest_.size() == 4 || rest_[4] == ' ')) {
      rest_.remove_prefix(4);
      return std::nullopt;
    }
    if (rest_.empty() || rest_[0] != '"') {
      throw TLineError{std::string(what) + " must be in double quotes or null"};
    }
    std::string out;
    size_t i = 0;
    const std::string hint = " in " + std::string(what);
    const auto add = [&out](char c) { out += c; };
    // The same appender receives both plain and escaped bytes, so out holds the raw byte string; i
    // is left just past the closing quote.
    ReadQuoted(rest_, i, {what, hint}, add, add);
    if (i < rest_.size() && rest_[i] != ' ') {
      throw TLineError{"unexpected text after the closing quote of " + std::string(what)};
    }
    rest_.remove_prefix(i);
    return out;
  }

 private:
  void Skip() {
    while (!rest_.empty() && rest_[0] == ' ') {
      rest_.remove_prefix(1);
    }
  }

  std::string_view rest_;
};

// Hex is refused where a decimal is expected: "0x10" reports "must be decimal" rather than being
// read. Integer checks the range.
int64_t SignedToken(const std::string& token, std::string_view what, int64_t lo, int64_t hi) {
  if (token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    throw TLineError{std::string(what) + " \"" + token + "\" must be decimal"};
  }
  return Integer(token, what, lo, hi);
}

uint32_t Unsigned(const std::string& token, std::string_view what) {
  return static_cast<uint32_t>(SignedToken(token, what, 0, U32Max));
}

// The token must be 3 to 10 characters: "0x" alone fails, and so does "0x123456789". Integer
// checks the digits themselves.
uint32_t HexToken(const std::string& token, std::string_view what) {
  if (token.size() < 3 || token[0] != '0' || (token[1] != 'x' && token[1] != 'X') ||
      token.size() > 10) {
    throw TLineError{std::string(what) + " \"" + token + "\" must be 0x and 1 to 8 hex digits"};
  }
  return static_cast<uint32_t>(Integer(token, what, 0, U32Max));
}

double RealToken(const std::string& token, std::string_view what) {
  // The trace writes a NaN or an infinity a program passed as to_chars does.
  double value = 0;
  // from_chars refuses leading spaces and '+'. It must use up the whole token, so "1.5x" fails,
  // while nan and inf are accepted.
  const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
  if (token.empty() || r.ec != std::errc() || r.ptr != token.data() + token.size()) {
    throw TLineError{std::string(what) + " \"" + token + "\" is not a number"};
  }
  return value;
}

std::optional<TOperation> OperationNamed(std::string_view name) {
  // An operation's index in OperationNames is its enum value.
  for (size_t k = 0; k < OperationCount; ++k) {
    if (OperationNames[k] == name) {
      return static_cast<TOperation>(k);
    }
  }
  return std::nullopt;
}

// How each kind of field of the table is read.
int64_t ParsedBoard(TCallTokenizer& tokens, const std::string& what) {
  return SignedToken(tokens.Next("the " + what), what, INT64_MIN, INT64_MAX);
}
uint32_t ParsedDecimal(TCallTokenizer& tokens, const std::string& what) {
  return Unsigned(tokens.Next("the " + what), what);
}
uint32_t ParsedSigned32(TCallTokenizer& tokens, const std::string& what) {
  return static_cast<uint32_t>(SignedToken(tokens.Next("the " + what), what, INT32_MIN, INT32_MAX));
}
uint32_t ParsedHex(TCallTokenizer& tokens, const std::string& what) {
  return HexToken(tokens.Next("the " + what), what);
}
uint32_t ParsedOffset(TCallTokenizer& tokens, const std::string& what) {
  return HexToken(tokens.Next("the " + what), what);
}
double ParsedReal(TCallTokenizer& tokens, const std::string& what) {
  return RealToken(tokens.Next("the " + what), what);
}
// Not in the line: the answer's "length=" and "name=" say it.
bool ParsedNullFlag(TCallTokenizer& /*tokens*/, const std::string& /*what*/) {
  return false;
}

void ParseAnswerSigned32(TCallTokenizer& tokens, TCallRecord& call, const std::string& what) {
  call.result = ParsedSigned32(tokens, what);
}
void ParseAnswerHex(TCallTokenizer& tokens, TCallRecord& call, const std::string& what) {
  call.result = ParsedHex(tokens, what);
}
// The capacity in call.argument can be checked here because the arguments are parsed before the
// answer. A NUL is refused because AddAnswer stops at the first NUL, so a real call can never
// record one.
void ParseAnswerName(TCallTokenizer& tokens, TCallRecord& call, const std::string& what) {
  call.result = ParsedHex(tokens, what);
  if (!tokens.Key("length")) {
    throw TLineError{"expected length= after the status"};
  }
  const std::string length = tokens.Next("the length");
  call.lengthNull = length == "null";
  call.length = call.lengthNull ? 0 : Unsigned(length, "length");
  if (!tokens.Key("name")) {
    throw TLineError{"expected name= after the length"};
  }
  auto bytes = tokens.QuotedOrNull("the name");
  call.nameNull = !bytes;
  if (bytes) {
    if (bytes->find('\0') != std::string::npos) {
      throw TLineError{"the name contains a NUL byte"};
    }
    if (bytes->size() > call.argument) {
      throw TLineError{"the name has more bytes than the capacity"};
    }
    call.name = std::move(*bytes);
  }
}

// Once an argument has been read, a missing arrow is reported as coming after the arguments
// instead of after the operation.
#define RECORDING_PARSE(kind, member, argument, what) \
  call.member = Parsed##kind(tokens, what);           \
  after = arguments;
#define RECORDING_PARSE_ANSWER(kind, what) \
  tokens.Expect("->", after);              \
  ParseAnswer##kind(tokens, call, what);
#define RECORDING_PARSE_ARM(result, name, operation, parameters, arguments) \
  case TOperation::operation:                                               \
    TARNIX_RECORD_##name(RECORDING_PARSE, RECORDING_PARSE_ANSWER) break;

// Reads "<us> <operation> <arguments...> -> <answer...> [took=<us>]". The time must be a decimal
// from 0 up.
TCallRecord ParseCall(std::string_view line) {
  TCallTokenizer tokens(line);
  TCallRecord call;
  call.us = SignedToken(tokens.Next("the time"), "time", 0, INT64_MAX);
  const std::string name = tokens.Next("the operation");
  const auto operation = OperationNamed(name);
  if (!operation) {
    throw TLineError{"unknown operation \"" + name + "\""};
  }
  call.operation = *operation;
  // What a missing arrow follows: the operation, or its last argument.
  const std::string arguments = "the arguments of " + name;
  std::string_view after = "the operation";
  switch (call.operation) { TARNIX_OPERATIONS(RECORDING_PARSE_ARM) }
  if (tokens.Key("took")) {
    call.took = Unsigned(tokens.Next("the microseconds"), "took");
  }
  // Next("") cannot throw here because AtEnd just found a token; that token goes into the message.
  if (!tokens.AtEnd()) {
    throw TLineError{"unexpected \"" + tokens.Next("") + "\" at the end of the line"};
  }
  return call;
}

#undef RECORDING_PARSE_ARM
#undef RECORDING_PARSE_ANSWER
#undef RECORDING_PARSE

// MaxRecordingBytes >> 20 gives 64, in MiB.
std::string SizeError(std::string_view fileName) {
  return std::string(fileName) + ": larger than " + std::to_string(MaxRecordingBytes >> 20) +
         " MiB (cut it with head -n)";
}

}  // namespace

TRecordingResult ParseRecording(std::string_view text, std::string_view fileName) {
  TRecordingResult result;
  // The recording is reset on every failure, so a partly read recording never comes back together
  // with an error.
  const auto failure = [&](uint64_t line, const std::string& what) {
    result.recording.reset();
    result.error = std::string(fileName) + ":" + std::to_string(line) + ": " + what;
    return result;
  };
  if (text.size() > MaxRecordingBytes) {
    result.error = SizeError(fileName);
    return result;
  }
  // A killed recording ends with the unused rest of its reserved space.
  while (!text.empty() && text.back() == '\0') {
    text.remove_suffix(1);
  }
  result.recording.emplace();
  uint64_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    // That last line is left unread; cutLine gives its number.
    if (end == std::string_view::npos) {
      // A killed program's last write; the call before it is the end.
      result.cutLine = lineNumber;
      break;
    }
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // CRLF line ends are read like LF.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.find('\0') != std::string_view::npos) {
      return failure(lineNumber, "the line contains a NUL byte");
    }
    // The prefix check tells a file that is not a recording apart from a recording of another
    // version, such as "# tarnix-trace 2".
    if (lineNumber == 1) {
      constexpr std::string_view Prefix = "# tarnix-trace ";
      if (line.substr(0, Prefix.size()) != Prefix) {
        return failure(1, "not a recording: the first line must be \"" +
                              std::string(RecordingVersionLine) + "\"");
      }
      if (line != RecordingVersionLine) {
        return failure(1, "unknown recording version \"" + std::string(line.substr(Prefix.size())) +
                              "\" (this library reads " + std::to_string(RecordingVersion) + ")");
      }
      continue;
    }
    if (line.empty() || line[0] == '#') {
      continue;
    }
    try {
      result.recording->Add(ParseCall(line), lineNumber);
    } catch (const TLineError& e) {
      return failure(lineNumber, e.what);
    }
  }
  // Still 0 when the text was empty or held only NUL bytes.
  if (lineNumber == 0) {
    return failure(1, "not a recording: the file is empty");
  }
  // A first line without a newline was never checked against the version line, so the file is
  // refused.
  if (result.cutLine == 1) {
    return failure(1, "not a recording: the first line has no end");
  }
  return result;
}

TRecordingResult LoadRecordingFile(const std::string& path) {
  TRecordingResult result;
  // Opened non-blocking so that the open does not hang; only a regular file is opened again with a
  // blocking open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat named {};
  if (fd < 0 && errno == EWOULDBLOCK && stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode)) {
    // A recording under way: its recorder's lease is let go of within
    // milliseconds for an open that waits.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    result.error = path + ": cannot be opened (" + std::strerror(errno) + ")";
    return result;
  }
  struct stat status {};
  // A FIFO or device can be opened but is refused here, so the size check below always applies to
  // a regular file.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    result.error = path + ": not a regular file";
    return result;
  }
  if (static_cast<uint64_t>(status.st_size) > MaxRecordingBytes) {
    close(fd);
    result.error = SizeError(path);
    return result;
  }
  // One byte more than the bound, so a file still growing is noticed.
  std::string text(static_cast<size_t>(status.st_size) + 1, '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      const int error = errno;
      close(fd);
      result.error = path + ": cannot be read (" + std::strerror(error) + ")";
      return result;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
    // A full buffer doubles, up to MaxRecordingBytes + 1. For example, a 100-byte file gets a
    // 101-byte buffer; if it has grown, the buffer fills and becomes 202 bytes. A file that
    // reaches the bound plus one byte ends the loop, and ParseRecording refuses it.
    if (done == text.size() && text.size() <= MaxRecordingBytes) {
      text.resize(std::min<size_t>(text.size() * 2, MaxRecordingBytes + 1));
    }
  }
  close(fd);
  // A file that shrank while being read keeps only the bytes that were actually read.
  text.resize(done);
  return ParseRecording(text, path);
}

}  // namespace simulator
