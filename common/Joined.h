// A list as "a,b,c": each item as "{}" formats it, between them the separator.
// Records join through this rather than fmt::join, which needs the whole of
// fmt/format.h, the formatting engine compiled again in every unit that
// includes it (ten seconds a unit); fmt/core.h leaves that to the library.
#pragma once

#include <fmt/core.h>

#include <iterator>
#include <string>
#include <string_view>

namespace common {

template <typename TItems>
std::string Joined(const TItems& items, std::string_view separator) {
  std::string text;
  bool first = true;
  for (const auto& item : items) {
    if (!first) {
      text += separator;
    }
    first = false;
    fmt::format_to(std::back_inserter(text), "{}", item);
  }
  return text;
}

}  // namespace common
