// The call trace: one line per call of the seven operations. TLineWriter
// (LineWriter.h) appends each with one write(2), so a killed program loses
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Scenario.h"

namespace simulator {

// CLOCK_MONOTONIC in whole microseconds.
int64_t MonotonicMicroseconds();

// Builds one line: "<us> <operation> <argument>... -> <result>...\n".
class TTraceLine {
 public:
  TTraceLine(int64_t us, TOperation operation);

  TTraceLine& Signed(int64_t value);        // decimal
  TTraceLine& Hex(uint32_t value);          // 0x and eight upper-case digits
  TTraceLine& Offset(uint32_t value);       // 0x and at least two upper-case digits
  TTraceLine& Real(double value);           // shortest round-trip form, '.' in any locale
  TTraceLine& Arrow();                      // separates the arguments from the results
  TTraceLine& Field(std::string_view key);  // " key=" before a value
  TTraceLine& Raw(std::string_view text);
  TTraceLine& Quoted(std::string_view bytes);  // "..." with \", \\ and \xHH escapes

  // The finished line, newline included.
  const std::string& Text();

 private:
  std::string text_;
};

}  // namespace simulator
