/*
 * Reads a board's name with BRD_GetNameA into a fixed buffer, trims it to the reported length and
 * the first NUL, and converts it from Windows-1252 to UTF-8. A nonzero status gives an error text
 * carrying that status instead.
 */
#include "BoardName.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "TextCodec.h"

namespace acquisition {

std::string BoardName(board::TBoardLibrary& library, int32_t index) {
  return ReadBoardName(library, index).text;
}

TBoardName ReadBoardName(board::TBoardLibrary& library, int32_t index) {
  std::array<char, BoardNameCapacity> buffer{};
  uint32_t length = BoardNameCapacity;
  const uint32_t status = library.BRD_GetNameA(index, BoardNameCapacity, buffer.data(), &length);
  if (status != 0) {
    return {"<Error " + std::to_string(status) + " from BRD_GetName>", status};
  }
  // A length with the top bit set is a negative count from the library.
  const uint32_t usable = (length & 0x80000000u) != 0 ? 0 : std::min(length, BoardNameCapacity);
  std::string_view bytes(buffer.data(), usable);
  // A NUL inside the reported length ends the name, so trailing zero bytes never reach the text.
  bytes = bytes.substr(0, bytes.find('\0'));
  return {Windows1252ToUtf8(bytes), 0};
}

}  // namespace acquisition
