// The scenario tokenizer: one line split into tokens, and the tokens read as
// numbers (the recording parser reads its numbers here too). Every mistake is
// a TLineError, which the parser turns into "<file>:<line>: <what>".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simulator {

struct TLineError {
  std::string what;
};

// One line split into tokens; a double-quoted token keeps its spaces and is
// converted from UTF-8 to Windows-1252 (\xHH is a raw byte).
class TScenarioTokenizer {
 public:
  explicit TScenarioTokenizer(std::string_view line);

  bool Empty() const { return next_ >= tokens_.size(); }
  const std::string& Next(std::string_view what);
  std::optional<std::string> TryNext();
  std::string_view Peek() const { return Empty() ? std::string_view() : tokens_[next_]; }
  bool WasQuoted() const { return next_ > 0 && quoted_[next_ - 1]; }
  void End() const;

 private:
  void Split(std::string_view line);
  static std::string Quoted(std::string_view line, size_t& i);

  std::vector<std::string> tokens_;
  std::vector<bool> quoted_;
  size_t next_ = 0;
};

// The body of a "..." token, for the scenarios and the recordings alike:
// line[i] is the opening quote, and i ends past the closing one. \\ and \"
// stand for themselves and go to text(c) with the other bytes; \xHH goes to
// byte(value). The errors name `what` ("the text has no closing quote");
// an unknown escape's ends with `escapeHint`.
struct TQuotedParts {
  std::string_view what;
  std::string_view escapeHint;
};
void ReadQuoted(std::string_view line, size_t& i, const TQuotedParts& parts,
                const std::function<void(char)>& text, const std::function<void(char)>& byte);

// Decimal, or hexadecimal after 0x; a leading '-' only where lo < 0.
int64_t Integer(const std::string& token, std::string_view what, int64_t lo, int64_t hi);

// A decimal fraction in [lo, hi], '.' whatever the locale.
double Real(const std::string& token, std::string_view what, double lo, double hi);

}  // namespace simulator
