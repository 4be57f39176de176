// Board names arrive as 8-bit Windows-1252 text; the window shows UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace runcontrol {

// Converts with the C library's iconv. The five bytes Windows-1252 leaves
// undefined become the C1 control of the same value, as the board maker's own
// platform converts them, so no name is ever rejected.
std::string Windows1252ToUtf8(std::string_view bytes);

}  // namespace runcontrol
