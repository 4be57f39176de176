// The board list and the run control against the recording doubles, and the
// key routing table.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "Counter.h"
#include "FakeBoard.h"
#include "KeyRouting.h"
#include "RecordingFormView.h"
#include "RunControl.h"
#include "TestCycle.h"

namespace {

using app::TFocus;
using app::TKey;
using app::TKeyAction;
using app::TModifiers;
using support::TJournal;

class RunControlTest : public ::testing::Test {
 protected:
  // Declared before board_ and form_ because both take its address in their initializers, and
  // members are built in declaration order.
  TJournal journal_;
  support::TFakeBoard board_{&journal_};
  support::TRecordingFormView form_{&journal_};

  // The journal from position `from` on.
  TJournal Since(size_t from) const {
    // from must be at most the journal size; tests take journal_.size() just before a step, so the
    // result holds only that step's calls.
    return TJournal(journal_.begin() + static_cast<std::ptrdiff_t>(from), journal_.end());
  }
};

// ---- Run control

TEST_F(RunControlTest, GoStopGoCallsTheBoardAndSwitchesTheControlsInOrder) {
  // StartPolling enables Stop before touching the board and disables Go only after polling is on;
  // its third argument false reaches the board as ADC_SetDifferential(0,0), while true, in the
  // third step, arrives as -1.
  form_.selected = 0;
  app::StartPolling(board_, form_, false);
  EXPECT_EQ(journal_,
            (TJournal{"SetStopEnabled(on)", "BRD_Reset(0)", "ADC_SetDifferential(0,0)",
                      "ADC_SetRate(0,0,0.000000)", "SetPolling(on)", "SetGoEnabled(off)"}));

  // The size before Stop is kept so the check below ignores the first Go's entries.
  const size_t stop = journal_.size();
  app::StopPolling(form_);
  // StopPolling needs no board and undoes the controls in reverse order: Go on first, Stop off
  // last.
  EXPECT_EQ(Since(stop), (TJournal{"SetGoEnabled(on)", "SetPolling(off)", "SetStopEnabled(off)"}));

  const size_t again = journal_.size();
  // The second Go follows the new selection, so every board call now names board 1.
  form_.selected = 1;
  app::StartPolling(board_, form_, true);
  EXPECT_EQ(Since(again),
            (TJournal{"SetStopEnabled(on)", "BRD_Reset(1)", "ADC_SetDifferential(1,-1)",
                      "ADC_SetRate(1,0,0.000000)", "SetPolling(on)", "SetGoEnabled(off)"}));
  EXPECT_TRUE(form_.polling);
  EXPECT_TRUE(form_.stopEnabled);
  EXPECT_FALSE(form_.goEnabled);
}

// An empty list leaves the selection at -1, and StartPolling passes that -1 unchanged to
// BRD_Reset, ADC_SetDifferential and ADC_SetRate.
TEST_F(RunControlTest, GoWithAnEmptyListPassesMinusOneOn) {
  board_.highest = -1;
  app::FillBoardList(board_, form_);
  ASSERT_EQ(form_.selected, -1);
  const size_t go = journal_.size();
  app::StartPolling(board_, form_, false);
  EXPECT_EQ(Since(go),
            (TJournal{"SetStopEnabled(on)", "BRD_Reset(-1)", "ADC_SetDifferential(-1,0)",
                      "ADC_SetRate(-1,0,0.000000)", "SetPolling(on)", "SetGoEnabled(off)"}));
}

TEST_F(RunControlTest, DifferentialWhileIdleOnlyTakesTheStateOver) {
  bool differential = false;
  form_.selected = 1;
  form_.differential = true;
  // While idle, SendDifferential copies the checkbox state into the caller's flag and makes no
  // board or window call, so the journal stays empty.
  app::SendDifferential(board_, form_, differential);
  EXPECT_TRUE(differential);
  EXPECT_TRUE(journal_.empty());

  // The next Go configures the board with it.
  app::StartPolling(board_, form_, differential);
  // Entry 2 is Go's third call, after SetStopEnabled(on) and BRD_Reset(1), so the flag taken over
  // above is what configures board 1.
  EXPECT_EQ(journal_.at(2), "ADC_SetDifferential(1,-1)");
}

TEST_F(RunControlTest, DifferentialWhilePollingGoesToTheCurrentBoardAtOnce) {
  bool differential = false;
  form_.selected = 0;
  app::StartPolling(board_, form_, differential);
  // The selection changes after Go started on board 0, and SendDifferential sends to the board
  // selected now, board 1, not the one Go reset.
  form_.selected = 1;

  const size_t on = journal_.size();
  form_.differential = true;
  app::SendDifferential(board_, form_, differential);
  EXPECT_TRUE(differential);
  EXPECT_EQ(Since(on), (TJournal{"ADC_SetDifferential(1,-1)"}));

  const size_t off = journal_.size();
  form_.differential = false;
  app::SendDifferential(board_, form_, differential);
  EXPECT_FALSE(differential);
  // Turning the checkbox off sends 0, the same value Go uses for false.
  EXPECT_EQ(Since(off), (TJournal{"ADC_SetDifferential(1,0)"}));
}

TEST_F(RunControlTest, BoardChangedWhilePollingIsAddressedWithoutAReset) {
  form_.selected = 0;
  app::StartPolling(board_, form_, false);
  form_.selected = 1;
  const size_t change = journal_.size();
  // Both cycles share one counter and read the board index and range code from the form, which now
  // selects board 1.
  acquisition::TMonotonicCounter counter;
  acquisition::RunTestCycle(board_, form_.BoardIndex(), form_.RangeCode(), form_, counter, U'.');
  acquisition::RunTestCycle(board_, form_.BoardIndex(), form_.RangeCode(), form_, counter, U'.');

  const TJournal cycles = Since(change);
  // Guards the loop below, which would pass without checking anything if no cycle call were
  // journaled.
  ASSERT_FALSE(cycles.empty());
  for (const std::string& call : cycles) {
    // The comma after the 1 keeps board 10 or 11 from matching; every cycle call must be a PIO
    // read or write on board 1.
    EXPECT_TRUE(call.starts_with("PIO_In32(1,") || call.starts_with("PIO_Out32(1,")) << call;
  }
  // Board 1 is never reset anywhere in the journal, not only during the cycles.
  EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "BRD_Reset(1)"), 0);
}

// ---- Board list

struct TNameRow {
  const char* name;
  uint32_t status;
  std::string bytes;
  // Wider than the 32-bit length the library reports, so a row can hold 0x80000007, whose top bit
  // is set.
  int64_t length;
  std::string entry;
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

TEST_F(RunControlTest, BoardNamesBecomeEntries) {
  for (const TNameRow& row : NameRows) {
    SCOPED_TRACE(row.name);
    // Each row overwrites board 0's reply; the rows show a nonzero status replacing the name with
    // its unsigned decimal value, a length of 0 or with the top bit set giving an empty name, a
    // zero byte or a shorter length cutting the name, a length of 1000 for 260 bytes giving all
    // 260, and single high bytes mapped as 0x80 to U+20AC and 0x81 to U+0081.
    board_.names[0] = {row.status, row.bytes, row.length};
    EXPECT_EQ(app::BoardEntry(board_, 0), row.entry);
  }
}

TEST_F(RunControlTest, EveryNameCallGetsAZeroedBufferAndTheFullCapacity) {
  board_.highest = 2;
  // Board 0's ten-byte name comes before board 1's three-byte one, so a buffer reused without
  // clearing would show leftover bytes for board 1; board 2 has no scripted name.
  board_.names[0] = {0, "0123456789", 10};
  board_.names[1] = {0, "abc", 3};
  app::FillBoardList(board_, form_);
  ASSERT_EQ(board_.nameCalls.size(), 3u);
  for (int64_t i = 0; i < 3; ++i) {
    const auto& call = board_.nameCalls.at(static_cast<size_t>(i));
    EXPECT_EQ(call.board, i);
    EXPECT_EQ(call.capacity, app::BoardNameCapacity);
    // The length is preset to the full capacity on every call, not left at the previous call's
    // result.
    EXPECT_EQ(call.lengthBefore, app::BoardNameCapacity);
    EXPECT_TRUE(call.bufferZeroed);
  }
}

TEST_F(RunControlTest, BoardListHasOneEntryPerIndexAndSelectsTheFirst) {
  board_.highest = 2;
  board_.names[0] = {0, "First", 5};
  board_.names[1] = {7, "", 0};
  board_.names[2] = {0, "Third", 6};
  // The stale entry must be gone afterwards, which shows FillBoardList clears before appending.
  form_.boardList = {"stale"};
  app::FillBoardList(board_, form_);
  EXPECT_EQ(form_.boardList,
            (std::vector<std::string>{"[0] First", "[1] <Error 7 from BRD_GetName>", "[2] Third"}));
  EXPECT_EQ(form_.selected, 0);
  EXPECT_EQ(journal_.front(), "ClearBoardList");
  // Selecting the first entry is the last step, after all entries are appended.
  EXPECT_EQ(journal_.back(), "SelectBoardEntry(0)");
  EXPECT_TRUE(form_.log.empty());
}

TEST_F(RunControlTest, NegativeHighestIndexGivesAnEmptyListAndNoMessage) {
  // Any negative value, down to the int32 minimum, is treated the same as -1.
  for (const int32_t highest : {-1, -2, std::numeric_limits<int32_t>::min()}) {
    journal_.clear();
    board_.highest = highest;
    form_.boardList = {"stale"};
    form_.selected = 0;
    app::FillBoardList(board_, form_);
    EXPECT_TRUE(form_.boardList.empty());
    EXPECT_EQ(form_.selected, -1);
    // The list is cleared before the highest index is asked for, and no name call follows.
    EXPECT_EQ(journal_, (TJournal{"ClearBoardList", "BRD_GetHighestBoardIndex"}));
  }
}

TEST_F(RunControlTest, AnImplausibleHighestIndexIsCutAtTheBound) {
  struct TRow {
    int32_t highest;
    size_t entries;
    const char* note;  // the log line, nullptr for none
  };
  // The rows below are worked out for a bound of 256 entries.
  ASSERT_EQ(app::MaxBoardEntries, 256);
  // clang-format off
  const TRow rows[] = {
    {254,        255, nullptr},
    {255,        256, nullptr},
    {256,        256, "Boards 256 to 256 are not listed"},
    {2147483647, 256, "Boards 256 to 2147483647 are not listed"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // Entries are min(highest + 1, 256): 254 gives 255, and 255 gives exactly 256 with no log
    // line, while 256 and 2147483647 both stop at 256 and log one line naming boards 256 up to the
    // highest index; for 2147483647, highest + 1 does not fit in int32, and the row still expects
    // 256.
    SCOPED_TRACE(row.highest);
    // Log and name calls are cleared per row; the board list is not, since FillBoardList clears it
    // itself.
    form_.log.clear();
    board_.nameCalls.clear();
    board_.highest = row.highest;
    app::FillBoardList(board_, form_);
    EXPECT_EQ(form_.boardList.size(), row.entries);
    EXPECT_EQ(board_.nameCalls.size(), row.entries);
    // No names are scripted here, so the last entry is expected to be its index and an empty name,
    // such as "[254] " for a highest index of 254.
    EXPECT_EQ(form_.boardList.back(), "[" + std::to_string(row.entries - 1) + "] ");
    if (row.note != nullptr) {
      EXPECT_EQ(form_.log, (std::vector<std::string>{row.note}));
    } else {
      EXPECT_TRUE(form_.log.empty());
    }
  }
}

// ---- Keys

struct TKeyRow {
  TFocus focus;
  TKey key;
  TModifiers modifiers;
  // go and stop say whether the Go and Stop buttons are enabled when the key arrives.
  bool go;
  bool stop;
  TKeyAction action;
};

constexpr TModifiers None{};
// The three flags are, in order, Shift, Ctrl and Alt, as the single-modifier constants show.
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
  // Notable rows: Enter in VoltsList or RangeItem with Go disabled is swallowed rather than
  // passed, Enter with a modifier on a focused button is swallowed, an access key with Ctrl passes
  // through, and Escape in Memo or DeviceList passes even with Stop enabled.
  for (size_t i = 0; i < std::size(KeyRows); ++i) {
    const TKeyRow& row = KeyRows[i];
    // Each row is one RouteKey call; the row index goes into the failure message so the failing
    // row can be found.
    EXPECT_EQ(app::RouteKey(row.focus, row.key, row.modifiers, row.go, row.stop), row.action)
        << "row " << i;
  }
}

}  // namespace
