/*
 * Checks cli::LibraryError over a table of library descriptions, each paired with the kind asked
 * for and the station-file line that asked for it; a row expects either no message, meaning the
 * library may run, or the exact refusal. The rows pin the order of checks: a setup error wins over
 * any kind mismatch. An empty kind accepts anything that is set up. A kind asked for on a station
 * line turns the option form into the file's setting form.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "LibraryCheck.h"

namespace {

// Whether a library may run: its own setup error first, then the kind asked
// for; a recording library is taken for what it records, but a recording of
// the maker's library is never the maker's library. The library's words
// reach the terminal escaped. A kind a station file asked for is refused at
// the file's line.
TEST(LibraryError, RefusesASetupErrorAndTheOtherKind) {
  // One case; the info's four fields are, in order, the kind the library reports, an optional
  // setup error, what a recording library records, and the library's path.
  struct TRow {
    board::TLibraryInfo info;
    std::string expected;
    std::string stationLine;  // where a station file asked for the kind
    // std::nullopt means the library is accepted; otherwise the whole message is compared, path
    // quotes included.
    std::optional<std::string> error;
  };
  // Every refusal quotes this path, so one fixed value keeps the expected messages readable.
  const std::string path = "/usr/lib/fifo-depth/libtarnix.so";
  // clang-format off
  const TRow rows[] = {
      {{"maker",     std::nullopt,        "",          path}, "",          "",          std::nullopt},
      {{"maker",     std::nullopt,        "",          path}, "maker",     "",          std::nullopt},
      {{"simulated", std::nullopt,        "",          path}, "simulated", "",          std::nullopt},
      {{"simulated", std::nullopt,        "",          path}, "maker",     "",          "board library '" + path + "' is simulated, not the board maker's (--expect-library=maker)"},
      {{"maker",     std::nullopt,        "",          path}, "simulated", "",          "board library '" + path + "' is the board maker's, not simulated (--expect-library=simulated)"},
      {{"recording", std::nullopt,        "maker",     path}, "maker",     "",          "board library '" + path + "' is a recording of the board maker's, not the board maker's (--expect-library=maker)"},
      {{"recording", std::nullopt,        "maker",     path}, "simulated", "",          "board library '" + path + "' is a recording of the board maker's, not simulated (--expect-library=simulated)"},
      {{"recording", std::nullopt,        "maker",     path}, "",          "",          std::nullopt},
      {{"recording", std::nullopt,        "simulated", path}, "simulated", "",          std::nullopt},
      {{"\033]0;PWN\a", std::nullopt,     "",          path}, "maker",     "",          "board library '" + path + "' is \\033]0;PWN\\a, not the board maker's (--expect-library=maker)"},
      {{"recording", std::nullopt,        "\u202eX",   path}, "maker",     "",          "board library '" + path + "' is \\342\\200\\256X, not the board maker's (--expect-library=maker)"},
      {{"simulated", "x\nPASS\xc2\x9b",       "",          path}, "",          "",          "board library '" + path + "' is not set up: x\\nPASS\\302\\233"},
      {{"recording", std::nullopt,        "simulated", path}, "maker",     "",          "board library '" + path + "' is simulated, not the board maker's (--expect-library=maker)"},
      {{"recording", std::nullopt,        "maker",     path}, "recording", "",          std::nullopt},
      {{"recording", std::nullopt,        "simulated", path}, "recording", "",          std::nullopt},
      {{"simulated", std::nullopt,        "",          path}, "recording", "",          "board library '" + path + "' is simulated, not a recording (--expect-library=recording)"},
      {{"maker",     std::nullopt,        "",          path}, "recording", "",          "board library '" + path + "' is the board maker's, not a recording (--expect-library=recording)"},
      {{"simulated", "scenario error: x", "",          path}, "",          "",          "board library '" + path + "' is not set up: scenario error: x"},
      {{"simulated", "scenario error: x", "",          path}, "maker",     "",          "board library '" + path + "' is not set up: scenario error: x"},
      {{"simulated", std::nullopt,        "",          path}, "maker",     "st.toml:3", "st.toml:3: board library '" + path + "' is simulated, not the board maker's (expect-library = \"maker\")"},
      {{"recording", std::nullopt,        "maker",     path}, "simulated", "st.toml:3", "st.toml:3: board library '" + path + "' is a recording of the board maker's, not simulated (expect-library = \"simulated\")"},
      {{"simulated", std::nullopt,        "",          path}, "simulated", "st.toml:3", std::nullopt},
      {{"simulated", "scenario error: x", "",          path}, "maker",     "st.toml:3", "board library '" + path + "' is not set up: scenario error: x"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // The trace names the reported kind, the kind asked for and the station line, since many rows
    // share the same path and setup error.
    SCOPED_TRACE(row.info.kind + " " + row.expected + " " + row.stationLine);
    // A setup error is reported without the station-line prefix even when a station line is given,
    // as the last row shows. Expecting "recording" accepts a recording of any kind.
    EXPECT_EQ(cli::LibraryError(row.info, row.expected, row.stationLine), row.error);
  }
}

}  // namespace
