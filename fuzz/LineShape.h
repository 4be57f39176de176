// Checks that a line has the fixed shape of its kind.
#pragma once

#include <cstdint>
#include <string>

namespace fuzz {

// "Ch %2d: %10.7f V %08x" (with prefix "--- beyond Depth: " when beyond),
// for exactly this index and word, with this decimal separator (UTF-8).
void CheckSampleLine(const std::string& line, int32_t index, uint32_t word,
                     const std::string& separator, bool beyond);

// Valid UTF-8 without zero bytes.
void CheckUtf8(const std::string& text);

}  // namespace fuzz
