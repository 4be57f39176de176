/*
 * Splits one scenario line into tokens and parses their numbers. Tokens are separated by spaces,
 * tabs and '\r', and a '#' outside quotes ends the line. A quoted token is decoded by ReadQuoted,
 * with UTF-8 runs converted to Windows-1252 and \xHH bytes added unconverted. Next and TryNext
 * consume tokens in order and End checks that none are left. Every failure is a TLineError, which
 * ParseScenario tags with the line number.
 */
#include "ScenarioTokenizer.h"

#include <charconv>
#include <cstdint>

#include "TextCodec.h"

namespace simulator {

TScenarioTokenizer::TScenarioTokenizer(std::string_view line) {
  Split(line);
}

// Returns a reference into tokens_, which lives as long as the tokenizer.
const std::string& TScenarioTokenizer::Next(std::string_view what) {
  if (Empty()) {
    throw TLineError{"missing " + std::string(what)};
  }
  return tokens_[next_++];
}

std::optional<std::string> TScenarioTokenizer::TryNext() {
  if (Empty()) {
    return std::nullopt;
  }
  return tokens_[next_++];
}

void TScenarioTokenizer::End() const {
  if (!Empty()) {
    throw TLineError{"unexpected \"" + tokens_[next_] + "\" at the end of the line"};
  }
}

void TScenarioTokenizer::Split(std::string_view line) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      // Quoted moves i past the closing quote, so a '#' inside quotes is text, and anything right
      // after the quote starts a new token. An unquoted token stops only at whitespace or '#', so
      // a"b" stays one token.
      tokens_.push_back(Quoted(line, i));
      quoted_.push_back(true);
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '#') {
        ++i;
      }
      tokens_.emplace_back(line.substr(start, i - start));
      quoted_.push_back(false);
    }
  }
}

std::string TScenarioTokenizer::Quoted(std::string_view line, size_t& i) {
  std::string out;
  std::string pending;  // UTF-8 text not yet converted
  const auto flush = [&] {
    const auto converted = acquisition::Utf8ToWindows1252(pending);
    if (!converted) {
      throw TLineError{"the text has a character without a Windows-1252 code (use \\xHH)"};
    }
    out += *converted;
    pending.clear();
  };
  ReadQuoted(
      line, i, {"the text", " (use \\\\, \\\" or \\xHH)"}, [&](char c) { pending += c; },
      [&](char value) {
        // Pending UTF-8 is converted before each escaped byte, so \xHH bytes bypass the conversion
        // and keep their order among the text.
        flush();
        out += value;
      });
  flush();
  return out;
}

// On entry i is at the opening quote; on return it is just past the closing one.
void ReadQuoted(std::string_view line, size_t& i, const TQuotedParts& parts,
                const std::function<void(char)>& text, const std::function<void(char)>& byte) {
  const std::string what(parts.what);
  ++i;
  while (true) {
    if (i >= line.size()) {
      throw TLineError{what + " has no closing quote"};
    }
    const char c = line[i++];
    if (c == '"') {
      return;
    }
    if (c != '\\') {
      text(c);
      continue;
    }
    if (i >= line.size()) {
      throw TLineError{what + " ends with a lone backslash"};
    }
    const char e = line[i++];
    if (e == '\\' || e == '"') {
      text(e);
    } else if (e == 'x' && i + 2 <= line.size()) {
      unsigned value = 0;
      const auto r = std::from_chars(line.data() + i, line.data() + i + 2, value, 16);
      if (r.ec != std::errc() || r.ptr != line.data() + i + 2) {
        throw TLineError{"\\x needs two hexadecimal digits"};
      }
      byte(static_cast<char>(value));
      i += 2;
    } else {
      throw TLineError{"unknown escape \\" + std::string(1, e) + std::string(parts.escapeHint)};
    }
  }
}

int64_t Integer(const std::string& token, std::string_view what, int64_t lo, int64_t hi) {
  std::string_view digits = token;
  bool negative = false;
  if (!digits.empty() && digits[0] == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  int base = 10;
  // An optional '-' is followed by an optional 0x prefix: "-0x10" gives -16. A bare "0x" is read
  // as decimal and fails as not a number.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint64_t value = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || r.ptr != digits.data() + digits.size() ||
      (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
    throw TLineError{std::string(what) + " \"" + token + "\" is not a number"};
  }
  const auto outOfRange = [&] {
    return TLineError{std::string(what) + " " + token + " is out of range (" + std::to_string(lo) +
                      " to " + std::to_string(hi) + ")"};
  };
  constexpr uint64_t Magnitude63 = uint64_t{1} << 63;
  // An out-of-range from_chars result still reaches the end of the digits, so it is reported here
  // as out of range. A magnitude of 2^63 is allowed only when negative, giving INT64_MIN.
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

double Real(const std::string& token, std::string_view what, double lo, double hi) {
  double value = 0;
  const auto r = std::from_chars(token.data(), token.data() + token.size(), value);
  if (token.empty() || r.ec != std::errc() || r.ptr != token.data() + token.size()) {
    throw TLineError{std::string(what) + " \"" + token + "\" is not a number"};
  }
  // Written as a negated test so that a parsed "nan" fails as out of range.
  if (!(value >= lo && value <= hi)) {
    throw TLineError{std::string(what) + " " + token + " is out of range"};
  }
  return value;
}

}  // namespace simulator
