// The board set without a scenario, and the one shown after a bad scenario.
#include "Scenario.h"
#include "TextCodec.h"

namespace simulator {

TBoardSetup DefaultBoard(uint32_t index) {
  TBoardSetup board;
  const bool eight = index % 2 == 0;
  board.config = eight ? (0x00000001 | LayoutBit) : 0x00000001;
  // 0xB1 is "±" in Windows-1252, so the program's code-page conversion shows.
  board.name = "Simulated board " + std::to_string(index) + (eight ? ", 8 ch" : ", 4 ch") +
               " \xB1"
               "12 V";
  return board;
}

TScenario DefaultScenario() {
  TScenario scenario;
  scenario.boards = {DefaultBoard(0), DefaultBoard(1)};
  scenario.highest = 1;
  return scenario;
}

TScenario ErrorScenario(std::string_view message) {
  TScenario scenario;
  TBoardSetup board;
  board.absent = true;
  board.name = acquisition::Utf8ToWindows1252Lossy(message);
  if (board.name.size() > MaxNameBytes) {
    board.name.resize(MaxNameBytes - 3);
    board.name += "...";
  }
  scenario.boards = {board};
  scenario.highest = 0;
  return scenario;
}

}  // namespace simulator
