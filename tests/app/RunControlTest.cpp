// The board list and the run control against recording fakes, and the key
// routing table.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "Counter.h"
#include "KeyRouting.h"
#include "RecordingFakes.h"
#include "RunControl.h"
#include "TestCycle.h"

namespace {

using app::TFocus;
using app::TKey;
using app::TKeyAction;
using app::TModifiers;

class RunControl : public ::testing::Test {
 protected:
  TJournal Journal;
  TRecordingBoard Board{Journal};
  TRecordingWindow Window{Journal};

  // The journal from position `from` on.
  TJournal Since(size_t from) const {
    return TJournal(Journal.begin() + static_cast<std::ptrdiff_t>(from), Journal.end());
  }
};

// ---- Run control

TEST_F(RunControl, GoStopGoCallsTheBoardAndSwitchesTheControlsInOrder) {
  Window.Selected = 0;
  app::GoButtonClick(Board, Window, false);
  EXPECT_EQ(Journal,
            (TJournal{"SetStopEnabled(on)", "BRD_Reset(0)", "ADC_SetDifferential(0,0)",
                      "ADC_SetRate(0,0,0.000000)", "SetPolling(on)", "SetGoEnabled(off)"}));

  const size_t stop = Journal.size();
  app::StopButtonClick(Window);
  EXPECT_EQ(Since(stop), (TJournal{"SetGoEnabled(on)", "SetPolling(off)", "SetStopEnabled(off)"}));

  const size_t again = Journal.size();
  Window.Selected = 1;
  app::GoButtonClick(Board, Window, true);
  EXPECT_EQ(Since(again),
            (TJournal{"SetStopEnabled(on)", "BRD_Reset(1)", "ADC_SetDifferential(1,-1)",
                      "ADC_SetRate(1,0,0.000000)", "SetPolling(on)", "SetGoEnabled(off)"}));
  EXPECT_TRUE(Window.Ticking);
  EXPECT_TRUE(Window.StopEnabled);
  EXPECT_FALSE(Window.GoEnabled);
}

TEST_F(RunControl, GoWithAnEmptyListPassesMinusOneOn) {
  Board.Highest = -1;
  app::FormCreate(Board, Window);
  ASSERT_EQ(Window.Selected, -1);
  const size_t go = Journal.size();
  app::GoButtonClick(Board, Window, false);
  EXPECT_EQ(Since(go),
            (TJournal{"SetStopEnabled(on)", "BRD_Reset(-1)", "ADC_SetDifferential(-1,0)",
                      "ADC_SetRate(-1,0,0.000000)", "SetPolling(on)", "SetGoEnabled(off)"}));
}

TEST_F(RunControl, DifferentialWhileIdleOnlyTakesTheStateOver) {
  bool bDifferential = false;
  Window.Selected = 1;
  Window.Checked = true;
  app::DifferentialCheckClick(Board, Window, bDifferential);
  EXPECT_TRUE(bDifferential);
  EXPECT_TRUE(Journal.empty());

  // The next Go configures the board with it.
  app::GoButtonClick(Board, Window, bDifferential);
  EXPECT_EQ(Journal.at(2), "ADC_SetDifferential(1,-1)");
}

TEST_F(RunControl, DifferentialWhilePollingGoesToTheCurrentBoardAtOnce) {
  bool bDifferential = false;
  Window.Selected = 0;
  app::GoButtonClick(Board, Window, bDifferential);
  Window.Selected = 1;

  const size_t on = Journal.size();
  Window.Checked = true;
  app::DifferentialCheckClick(Board, Window, bDifferential);
  EXPECT_TRUE(bDifferential);
  EXPECT_EQ(Since(on), (TJournal{"ADC_SetDifferential(1,-1)"}));

  const size_t off = Journal.size();
  Window.Checked = false;
  app::DifferentialCheckClick(Board, Window, bDifferential);
  EXPECT_FALSE(bDifferential);
  EXPECT_EQ(Since(off), (TJournal{"ADC_SetDifferential(1,0)"}));
}

TEST_F(RunControl, BoardChangedWhilePollingIsAddressedWithoutAReset) {
  Window.Selected = 0;
  app::GoButtonClick(Board, Window, false);
  Window.Selected = 1;
  const size_t change = Journal.size();
  acquisition::TMonotonicCounter counter;
  acquisition::RunTestCycle(Board, Window, counter, U'.');
  acquisition::RunTestCycle(Board, Window, counter, U'.');

  const TJournal cycles = Since(change);
  ASSERT_FALSE(cycles.empty());
  for (const std::string& call : cycles) {
    EXPECT_TRUE(call == "PIO_In32(1)" || call == "PIO_Out32(1)") << call;
  }
  EXPECT_EQ(std::count(Journal.begin(), Journal.end(), "BRD_Reset(1)"), 0);
}

// ---- Board list

struct TNameRow {
  const char* Case;
  uint32_t Status;
  std::string Bytes;
  uint32_t Length;
  std::string Entry;
};

// clang-format off
const TNameRow NameRows[] = {
  {"plain name",              0,          "Board A",          7,           "[0] Board A"},
  {"failing status",          7,          "Board A",          7,           "[0] <Error 7 from BRD_GetName>"},
  {"status with top bit",     0xFFFFFFFF, "Board A",          7,           "[0] <Error 4294967295 from BRD_GetName>"},
  {"status 0x80000000",       0x80000000, "",                 0,           "[0] <Error 2147483648 from BRD_GetName>"},
  {"length 0",                0,          "Board A",          0,           "[0] "},
  {"length with top bit",     0,          "Board A",          0x80000007,  "[0] "},
  {"length counts the zero",  0,          std::string("Board A\0", 8), 8,  "[0] Board A"},
  {"zero inside the length",  0,          std::string("AB\0CD", 5), 5,    "[0] AB"},
  {"length shorter",          0,          "Board A",          5,           "[0] Board"},
  {"length past capacity",    0,          std::string(260, 'x'), 1000,     "[0] " + std::string(260, 'x')},
  {"plus-minus byte",         0,          "8 ch \xB1" "12 V", 10,          "[0] 8 ch \u00B112 V"},
  {"euro byte",               0,          "\x80",             1,           "[0] \u20AC"},
  {"undefined byte 0x81",     0,          "\x81",             1,           "[0] \u0081"},
  {"y diaeresis",             0,          "\xFF",             1,           "[0] \u00FF"},
};
// clang-format on

TEST_F(RunControl, BoardNamesBecomeEntries) {
  for (const TNameRow& row : NameRows) {
    SCOPED_TRACE(row.Case);
    Board.Names[0] = {row.Status, row.Bytes, row.Length};
    EXPECT_EQ(app::BoardEntry(Board, 0), row.Entry);
  }
}

TEST_F(RunControl, EveryNameCallGetsAZeroedBufferAndTheFullCapacity) {
  Board.Highest = 2;
  Board.Names[0] = {0, "0123456789", 10};
  Board.Names[1] = {0, "abc", 3};
  app::FormCreate(Board, Window);
  ASSERT_EQ(Board.NameCalls.size(), 3u);
  for (int64_t i = 0; i < 3; ++i) {
    const auto& call = Board.NameCalls.at(static_cast<size_t>(i));
    EXPECT_EQ(call.Board, i);
    EXPECT_EQ(call.Capacity, app::BoardNameCapacity);
    EXPECT_EQ(call.LengthBefore, app::BoardNameCapacity);
    EXPECT_TRUE(call.BufferZeroed);
  }
}

TEST_F(RunControl, BoardListHasOneEntryPerIndexAndSelectsTheFirst) {
  Board.Highest = 2;
  Board.Names[0] = {0, "First", 5};
  Board.Names[1] = {7, "", 0};
  Board.Names[2] = {0, "Third", 6};
  Window.Entries = {"stale"};
  app::FormCreate(Board, Window);
  EXPECT_EQ(Window.Entries,
            (std::vector<std::string>{"[0] First", "[1] <Error 7 from BRD_GetName>", "[2] Third"}));
  EXPECT_EQ(Window.Selected, 0);
  EXPECT_EQ(Journal.front(), "ClearBoardList");
  EXPECT_EQ(Journal.back(), "SelectBoardEntry(0)");
  EXPECT_TRUE(Window.Log.empty());
}

TEST_F(RunControl, NegativeHighestIndexGivesAnEmptyListAndNoMessage) {
  for (const int32_t highest : {-1, -2, std::numeric_limits<int32_t>::min()}) {
    Journal.clear();
    Board.Highest = highest;
    Window.Entries = {"stale"};
    Window.Selected = 0;
    app::FormCreate(Board, Window);
    EXPECT_TRUE(Window.Entries.empty());
    EXPECT_EQ(Window.Selected, -1);
    EXPECT_EQ(Journal, (TJournal{"ClearBoardList", "BRD_GetHighestBoardIndex"}));
  }
}

TEST_F(RunControl, AnImplausibleHighestIndexIsCutAtTheBound) {
  struct TRow {
    int32_t Highest;
    size_t Entries;
    bool Note;
  };
  const int32_t bound = app::MaxBoardEntries;
  // clang-format off
  const TRow rows[] = {
    {bound - 2,                               static_cast<size_t>(bound - 1), false},
    {bound - 1,                               static_cast<size_t>(bound),     false},
    {bound,                                   static_cast<size_t>(bound),     true},
    {std::numeric_limits<int32_t>::max(),     static_cast<size_t>(bound),     true},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Highest);
    Window.Log.clear();
    Board.NameCalls.clear();
    Board.Highest = row.Highest;
    app::FormCreate(Board, Window);
    EXPECT_EQ(Window.Entries.size(), row.Entries);
    EXPECT_EQ(Board.NameCalls.size(), row.Entries);
    EXPECT_EQ(Window.Entries.back(), "[" + std::to_string(row.Entries - 1) + "] ");
    if (row.Note) {
      EXPECT_EQ(Window.Log,
                (std::vector<std::string>{app::UnlistedBoardsLine(row.Highest)}));
      EXPECT_NE(Window.Log.front().find(std::to_string(row.Highest)), std::string::npos);
    } else {
      EXPECT_TRUE(Window.Log.empty());
    }
  }
}

// ---- Keys

struct TKeyRow {
  TFocus Focus;
  TKey Key;
  TModifiers Modifiers;
  bool Go;
  bool Stop;
  TKeyAction Action;
};

constexpr TModifiers None{};
constexpr TModifiers Shift{true, false, false};
constexpr TModifiers Ctrl{false, true, false};
constexpr TModifiers Alt{false, false, true};
constexpr TModifiers AltShift{true, false, true};
constexpr TModifiers CtrlAlt{false, true, true};

// clang-format off
const TKeyRow KeyRows[] = {
  // Enter: the focused button, otherwise Go; never with a modifier, never in the log or open list.
  {TFocus::RangeItem,         TKey::Enter,      None,     true,  false, TKeyAction::ClickGo},
  {TFocus::DeviceCombo,       TKey::Enter,      None,     true,  false, TKeyAction::ClickGo},
  {TFocus::DifferentialCheck, TKey::Enter,      None,     true,  false, TKeyAction::ClickGo},
  {TFocus::VoltsList,         TKey::Enter,      None,     true,  false, TKeyAction::ClickGo},
  {TFocus::None,              TKey::Enter,      None,     true,  false, TKeyAction::ClickGo},
  {TFocus::GoButton,          TKey::Enter,      None,     true,  false, TKeyAction::ClickGo},
  {TFocus::StopButton,        TKey::Enter,      None,     false, true,  TKeyAction::ClickStop},
  {TFocus::VoltsList,         TKey::Enter,      None,     false, true,  TKeyAction::Swallow},
  {TFocus::RangeItem,         TKey::Enter,      None,     false, true,  TKeyAction::Swallow},
  {TFocus::Memo,              TKey::Enter,      None,     true,  false, TKeyAction::Pass},
  {TFocus::DeviceList,        TKey::Enter,      None,     true,  false, TKeyAction::Pass},
  {TFocus::RangeItem,         TKey::Enter,      Shift,    true,  false, TKeyAction::Pass},
  {TFocus::RangeItem,         TKey::Enter,      Ctrl,     true,  false, TKeyAction::Pass},
  {TFocus::GoButton,          TKey::Enter,      Alt,      true,  false, TKeyAction::Swallow},  // Go is the default button
  {TFocus::GoButton,          TKey::Enter,      Shift,    true,  false, TKeyAction::Swallow},
  {TFocus::StopButton,        TKey::Enter,      Ctrl,     false, true,  TKeyAction::Swallow},
  {TFocus::Memo,              TKey::Enter,      Shift,    true,  false, TKeyAction::Pass},
  // Esc: Stop, when enabled.
  {TFocus::RangeItem,         TKey::Escape,     None,     false, true,  TKeyAction::ClickStop},
  {TFocus::DeviceCombo,       TKey::Escape,     None,     false, true,  TKeyAction::ClickStop},
  {TFocus::VoltsList,         TKey::Escape,     None,     false, true,  TKeyAction::ClickStop},
  {TFocus::StopButton,        TKey::Escape,     None,     false, true,  TKeyAction::ClickStop},
  {TFocus::None,              TKey::Escape,     None,     false, true,  TKeyAction::ClickStop},
  {TFocus::GoButton,          TKey::Escape,     None,     true,  false, TKeyAction::Swallow},
  {TFocus::RangeItem,         TKey::Escape,     None,     true,  false, TKeyAction::Swallow},
  {TFocus::Memo,              TKey::Escape,     None,     false, true,  TKeyAction::Pass},
  {TFocus::DeviceList,        TKey::Escape,     None,     false, true,  TKeyAction::Pass},
  {TFocus::RangeItem,         TKey::Escape,     Shift,    false, true,  TKeyAction::Pass},
  {TFocus::RangeItem,         TKey::Escape,     Alt,      false, true,  TKeyAction::Pass},
  // Access keys without Alt: only where the control has no use for letters.
  {TFocus::RangeItem,         TKey::GoAccess,   None,     true,  false, TKeyAction::ClickGo},
  {TFocus::RangeItem,         TKey::GoAccess,   Shift,    true,  false, TKeyAction::ClickGo},
  {TFocus::DifferentialCheck, TKey::GoAccess,   None,     true,  false, TKeyAction::ClickGo},
  {TFocus::StopButton,        TKey::GoAccess,   None,     true,  true,  TKeyAction::ClickGo},
  {TFocus::None,              TKey::GoAccess,   None,     true,  false, TKeyAction::ClickGo},
  {TFocus::RangeItem,         TKey::GoAccess,   None,     false, true,  TKeyAction::Swallow},
  {TFocus::GoButton,          TKey::StopAccess, None,     true,  true,  TKeyAction::ClickStop},
  {TFocus::RangeItem,         TKey::StopAccess, Shift,    false, true,  TKeyAction::ClickStop},
  {TFocus::DifferentialCheck, TKey::StopAccess, None,     true,  false, TKeyAction::Swallow},
  {TFocus::Memo,              TKey::GoAccess,   None,     true,  false, TKeyAction::Pass},
  {TFocus::DeviceCombo,       TKey::GoAccess,   Shift,    true,  false, TKeyAction::Pass},
  {TFocus::VoltsList,         TKey::StopAccess, None,     false, true,  TKeyAction::Pass},
  {TFocus::DeviceList,        TKey::GoAccess,   None,     true,  false, TKeyAction::Pass},
  // With Alt: wherever the focus is.
  {TFocus::Memo,              TKey::GoAccess,   Alt,      true,  false, TKeyAction::ClickGo},
  {TFocus::DeviceCombo,       TKey::GoAccess,   AltShift, true,  false, TKeyAction::ClickGo},
  {TFocus::VoltsList,         TKey::StopAccess, Alt,      false, true,  TKeyAction::ClickStop},
  {TFocus::Memo,              TKey::StopAccess, Alt,      true,  false, TKeyAction::Swallow},
  // Ctrl makes it another key.
  {TFocus::RangeItem,         TKey::GoAccess,   Ctrl,     true,  false, TKeyAction::Pass},
  {TFocus::Memo,              TKey::StopAccess, CtrlAlt,  false, true,  TKeyAction::Pass},
  // Other keys belong to the controls.
  {TFocus::RangeItem,         TKey::Other,      None,     true,  true,  TKeyAction::Pass},
  {TFocus::GoButton,          TKey::Other,      Alt,      true,  true,  TKeyAction::Pass},
};
// clang-format on

TEST(KeyRouting, EachRowGivesItsAction) {
  for (size_t i = 0; i < std::size(KeyRows); ++i) {
    const TKeyRow& row = KeyRows[i];
    EXPECT_EQ(app::RouteKey(row.Focus, row.Key, row.Modifiers, row.Go, row.Stop), row.Action)
        << "row " << i;
  }
}

}  // namespace
