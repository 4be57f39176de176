// The scenario tokenizer: one line split into tokens, and the tokens read as
// numbers (the recording parser reads its numbers here too). Every mistake is
// a TLineError, which the parser turns into "<file>:<line>: <what>".
#pragma once

#include <cstdint>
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

// Decimal, or hexadecimal after 0x; a leading '-' only where lo < 0.
int64_t Integer(const std::string& word, std::string_view what, int64_t lo, int64_t hi);

// A decimal fraction in [lo, hi], '.' whatever the locale.
double Real(const std::string& word, std::string_view what, double lo, double hi);

}  // namespace simulator
