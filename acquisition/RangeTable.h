// Input ranges: the eight range codes, their labels and volts per count.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

namespace acquisition {

inline constexpr int RangeCount = 8;

// Volts per count for each range code: the range's magnitude / 16000.
// Code 6 is reserved; any sample taken under it converts to NaN.
// clang-format off
inline constexpr std::array<double, RangeCount> RangeScale = {
    12.0    / 16000,                               // 0: ±12V
    5.0     / 16000,                               // 1: ±5V
    2.5     / 16000,                               // 2: ±2.5V
    1.25    / 16000,                               // 3: ±1.25V
    0.625   / 16000,                               // 4: ±.625V
    0.3125  / 16000,                               // 5: ±.3125V
    std::bit_cast<double>(0xFFF8000000000000ull),  // 6: (reserved), quiet NaN
    10.0    / 16000,                               // 7: ±10V
};

// The window's radio items, in range-code order (UTF-8).
inline constexpr std::array<std::string_view, RangeCount> RangeLabels = {
    "\u00B112V", "\u00B15V", "\u00B12.5V", "\u00B11.25V",
    "\u00B1.625V", "\u00B1.3125V", "(reserved)", "\u00B110V",
};
// clang-format on

// The range code the window selects at start-up.
inline constexpr int DefaultRangeCode = 1;

}  // namespace acquisition
