// Scenario files: what the parser reads and what every mistake says. What
// each keyword does to the boards is ScenarioEffectTest's.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "KeywordDocs.h"
#include "Parsed.h"
#include "Scenario.h"
#include "ScenarioParser.h"
#include "ScratchFolder.h"

namespace {

using namespace simulator;

// Every documented keyword example must parse on its own, and a failure names the keyword and the
// parser's error. The file name given to ParseScenario is used only to label errors.
TEST(ScenarioTest, EveryDocumentedExampleParses) {
  // Without this floor, an empty or truncated KeywordDocs table would let the loop pass while
  // checking little or nothing.
  ASSERT_GE(KeywordDocs.size(), 20u);
  for (const TKeywordDoc& doc : KeywordDocs) {
    const auto parsed = ParseScenario(std::string(doc.example), "example.scn");
    EXPECT_TRUE(parsed.scenario.has_value()) << doc.keyword << ": " << parsed.error;
    EXPECT_FALSE(doc.doc.empty());
  }
}

// The README must show each documented example as a table cell, so the README table and
// KeywordDocs have to be edited together.
TEST(ScenarioTest, ReadmeShowsEveryExample) {
  std::ifstream file(SIMULATOR_README);
  std::stringstream text;
  text << file.rdbuf();
  // An unreadable README gives an empty text, so the test stops here instead of reporting every
  // example as missing.
  ASSERT_FALSE(text.str().empty());
  for (const TKeywordDoc& doc : KeywordDocs) {
    // For example, an example `seed 1` must appear exactly as "| `seed 1` |", with one space on
    // each side of the backticked text.
    EXPECT_NE(text.str().find("| `" + std::string(doc.example) + "` |"), std::string::npos)
        << doc.keyword;
  }
}

// None of these texts sets boards or highest, so the defaults must survive: two boards, highest
// index 1, and board 0 named as DefaultBoard(0). The last text also shows that a '#' after a
// statement starts a comment, and that a CR before the newline is accepted.
TEST(ScenarioTest, EmptyFileAndCommentsKeepTheDefaults) {
  for (const char* text : {"", "\n\n", "# nothing\n   \t\n", "seed 1 # trailing comment\r\n"}) {
    const auto scenario = Parsed(text);
    ASSERT_EQ(scenario.boards.size(), 2u);
    EXPECT_EQ(scenario.highest, 1);
    EXPECT_EQ(scenario.boards[0].name, DefaultBoard(0).name);
  }
}

TEST(ScenarioTest, MalformedLinesSayWhereAndWhat) {
  struct TRow {
    // The text may span several lines and, in one row, holds a NUL byte. That row is therefore
    // built as a std::string with an explicit length of 18, so the NUL and the closing quote after
    // it are kept.
    std::string text;
    // The expected message is the line number, a colon, a space and the wording; the file name and
    // its colon are prepended in the check below.
    std::string message;
  };
  // clang-format off
  const TRow rows[] = {
      {"bords 2",                        "1: unknown keyword \"bords\" (expected boards, board, highest, seed, fault, input, analog or replay)"},
      {"boards",                         "1: missing the board count"},
      {"boards 65",                      "1: board count 65 is out of range (0 to 64)"},
      {"boards two",                     "1: board count \"two\" is not a number"},
      {"boards -0x",                     "1: board count \"-0x\" is not a number"},
      {"seed 1\nboards 2",               "2: \"boards\" must come before every other line"},
      {"\n# c\n\nboard 2 layout 8",      "4: board 2 does not exist (there are 2; set \"boards\" first)"},
      {"board 0 layout 6",               "1: layout must be 8 or 4, not \"6\""},
      {"board 0 colour red",             "1: unknown board property \"colour\" (expected name, layout, config, depth, noise, name-fails or absent)"},
      {"board 0",                        "1: missing the property (name, layout, config, ...)"},
      {"board 0 name Rig",               "1: the name must be in double quotes"},
      {"board 0 name \"Rig",             "1: the text has no closing quote"},
      {"board 0 name \"a\\q\"",          "1: unknown escape \\q (use \\\\, \\\" or \\xHH)"},
      {"board 0 name \"a\\x4\"",         "1: \\x needs two hexadecimal digits"},
      {"board 0 name \"\u2603\"",        "1: the text has a character without a Windows-1252 code (use \\xHH)"},
      {"board 0 name \"\xFF\"",          "1: the text has a character without a Windows-1252 code (use \\xHH)"},
      {"board 0 name \"" + std::string(256, 'n') + "\"", "1: the name is longer than 255 bytes"},
      {std::string("board 0 name \"a\0b\"", 18), "1: the line contains a NUL byte"},
      {"board 0 depth 0",                "1: depth 0 is out of range (1 to 65536)"},
      {"board 0 config 0x100000000",     "1: config 0x100000000 is out of range (0 to 4294967295)"},
      {"board 0 name-fails 0",           "1: status 0 is out of range (1 to 4294967295)"},
      {"board 0 noise -1",               "1: noise -1 is out of range"},
      {"board 0 noise 1,5",              "1: noise \"1,5\" is not a number"},
      {"highest 2",                      "1: highest index 2 is not below the board count 2"},
      {"highest 1 extra",                "1: unexpected \"extra\" at the end of the line"},
      {"seed -1",                        "1: seed -1 is out of range (0 to 9223372036854775807)"},
      {"fault shortfall 3",              "1: missing the cycles (at, from, every or random)"},
      {"fault",                          "1: missing the fault (shortfall, excess, count, stuck0, stuck1, range, frozen or delay)"},
      {"fault lateness 3 at 1",          "1: unknown fault \"lateness\" (expected shortfall, excess, count, stuck0, stuck1, range, frozen or delay)"},
      {"fault shortfall 0 at 1",         "1: words 0 is out of range (1 to 65536)"},
      {"fault shortfall 3 sometimes",    "1: expected at, from, every or random, not \"sometimes\""},
      {"fault delay 10 PIO_Read from 1", "1: unknown operation \"PIO_Read\" (expected one of the seven function names or all)"},
      {"fault delay 10 from 1",          "1: unknown operation \"from\" (expected one of the seven function names or all)"},
      {"fault range 8 at 1",             "1: range code 8 is out of range (0 to 7)"},
      {"fault count 0x1FFFFFFFF at 1",   "1: count 0x1FFFFFFFF is out of range (0 to 4294967295)"},
      {"fault count 99999999999999999999 at 1", "1: count 99999999999999999999 is out of range (0 to 4294967295)"},
      {"fault excess 2 every 0",         "1: period 0 is out of range (1 to 4611686018427387904)"},
      {"fault excess 2 every 2 since 4", "1: unexpected \"since\" at the end of the line"},
      {"fault excess 2 at 1 board 5",    "1: board 5 does not exist (there are 2; set \"boards\" first)"},
      {"fault excess 2 at 1 boards 1",   "1: unexpected \"boards\" at the end of the line"},
      {"fault excess 2 at",              "1: missing the cycle"},
      {"fault shortfall 2 random 101",   "1: percentage 101 is out of range"},
      {"input",                          "1: missing the inputs (all or board <i>)"},
      {"input every grounded",           "1: expected all or board <i>, not \"every\""},
      {"input board 2 grounded",         "1: board 2 does not exist (there are 2; set \"boards\" first)"},
      {"input all channel 16 grounded",  "1: channel 16 is out of range (0 to 15)"},
      {"input all channel",              "1: missing the channel"},
      {"input all hum",                  "1: unknown signal \"hum\" (expected grounded, dc, sine, square or default)"},
      {"input all dc",                   "1: missing the volts"},
      {"input all dc 101",               "1: volts 101 is out of range"},
      {"input all sine 1",               "1: missing the frequency"},
      {"input all sine -1 1",            "1: amplitude -1 is out of range"},
      {"input all square 1 1 400",       "1: phase 400 is out of range"},
      {"input all sine 1 2 3 4",         "1: unexpected \"4\" at the end of the line"},
      {"input all grounded 0",           "1: unexpected \"0\" at the end of the line"},
      {"analog all",                     "1: missing the imperfection (offset, gain, noise, drift, step, crosstalk, missing-code or stuck-code)"},
      {"analog all hum 1",               "1: unknown imperfection \"hum\" (expected offset, gain, noise, drift, step, crosstalk, missing-code or stuck-code)"},
      {"analog all noise -1",            "1: noise -1 is out of range"},
      {"analog all noise nan",           "1: noise nan is out of range"},
      {"analog all gain 2000000",        "1: gain 2000000 is out of range"},
      {"analog all drift 1e3",           "1: volts per hour 1e3 is out of range"},
      {"analog all step 0.1 1800",       "1: expected at <seconds> after the step's volts"},
      {"analog all step 0.1 at -1",      "1: seconds -1 is out of range"},
      {"analog all crosstalk 3 from 0",  "1: crosstalk 3 is out of range"},
      {"analog all crosstalk -80 to 0",  "1: expected from previous|<channel> after the dB"},
      {"analog all crosstalk -80 from 16", "1: channel 16 is out of range (0 to 15)"},
      {"analog all crosstalk -80",       "1: missing from previous|<channel>"},
      {"analog all missing-code 40000",  "1: code 40000 is out of range (-32768 to 32767)"},
      {"analog all stuck-code x",        "1: code \"x\" is not a number"},
      {"replay",                         "1: missing the recording's file name"},
      {"replay \"r.txt",                 "1: the file name has no closing quote"},
      {"replay r.txt quickly",           "1: unexpected \"quickly\" at the end of the line"},
      {"seed 1\nreplay r.txt",           "2: \"replay\" must be the scenario's only statement"},
      {"replay r.txt\nboards 1",         "2: a scenario that replays a recording has no other statements"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // The name has a folder part, which shows that the whole given name, not just its last
    // component, prefixes the message.
    const auto parsed = ParseScenario(row.text, "dir/bad.scn");
    EXPECT_FALSE(parsed.scenario.has_value()) << row.text;
    // Worked example: the row "boards 65" must yield exactly "dir/bad.scn:1: board count 65 is out
    // of range (0 to 64)".
    EXPECT_EQ(parsed.error, "dir/bad.scn:" + row.message) << row.text;
  }
}

// A path that cannot be opened is reported as the path, ": cannot be opened", and the system's
// text for the failure in parentheses; for a missing folder that is the strerror text for ENOENT.
TEST(ScenarioTest, UnreadableFileIsReported) {
  const auto parsed = LoadScenarioFile("/nonexistent/dir/x.scn");
  EXPECT_FALSE(parsed.scenario.has_value());
  EXPECT_EQ(parsed.error, "/nonexistent/dir/x.scn: cannot be opened (No such file or directory)");
}

// LoadScenarioFile must read only a regular file no larger than MaxScenarioBytes. A directory, two
// character devices and a FIFO are refused. If loading blocked on the FIFO waiting for a writer,
// this test would hang, so the refusal has to come without reading from it.
TEST(ScenarioTest, OnlyARegularFileWithinTheBoundIsRead) {
  const std::string dir = support::NewScratchFolder("scenario");
  const std::string fifo = dir + "/fifo.scn";
  // The named pipe is created with owner-only permissions; if the file system cannot make one, the
  // test stops here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir + "/big.scn";
  const std::string bound = dir + "/bound.scn";
  // 4 << 20 is 4194304 bytes, the 4 MiB stated in the tooLarge message below.
  const size_t maxBytes = 4 << 20;
  // Pinning the bound here makes a change to MaxScenarioBytes show up directly, instead of as
  // confusing results from the size rows.
  ASSERT_EQ(MaxScenarioBytes, maxBytes);
  for (const auto& [path, size] : {
           std::pair{big,   maxBytes + 1},
           std::pair{bound, maxBytes    }
  }) {
    // Binary mode keeps newline translation from changing the byte count.
    std::ofstream file(path, std::ios::binary);
    // "seed 3" is 6 bytes, plus size - 7 spaces, plus the newline, so each file is exactly size
    // bytes: bound.scn is 4194304 and big.scn is 4194305. The padding is trailing whitespace, so
    // bound.scn still parses as a single seed statement.
    file << "seed 3" << std::string(size - 7, ' ') << "\n";
  }
  struct TRow {
    std::string path;
    std::string error;  // empty: it parses
  };
  // The message states the bound both in MiB and in bytes, and it follows the path with no space
  // before the colon.
  const std::string tooLarge =
      ": is larger than 4 MiB (4194304 bytes), the bound of a scenario file";
  // clang-format off
  const TRow rows[] = {
      {dir,          dir + ": cannot be opened (Is a directory)"},
      {"/dev/null",  "/dev/null: cannot be opened (not a regular file)"},
      {"/dev/zero",  "/dev/zero: cannot be opened (not a regular file)"},
      {fifo,         fifo + ": cannot be opened (not a regular file)"},
      {big,          big + tooLarge},
      {bound,        ""},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // The directory is reported with the system's "Is a directory". /dev/null, /dev/zero and the
    // FIFO share "not a regular file", so the file type is checked before any content is read;
    // reading /dev/zero would otherwise never reach an end.
    const auto parsed = LoadScenarioFile(row.path);
    EXPECT_EQ(parsed.error, row.error) << row.path;
    // A scenario is present exactly when the error is empty, so no result may carry both.
    EXPECT_EQ(parsed.scenario.has_value(), row.error.empty()) << row.path;
  }
  // The scratch folder, with its FIFO and both large files, is removed through the shell.
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
