// The recording format: what the parser takes, what it refuses and where.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Recording.h"
#include "ScratchFolder.h"

namespace {

using namespace simulator;

// Every accepted text must begin with this line and its newline: the rows below reject a file
// whose first line differs, is missing, or has no newline after it.
const std::string Header = std::string(RecordingVersionLine) + "\n";

// One of every operation, as the recording library writes them.
const std::string EveryOperation =
    Header +
    "10 BRD_GetHighestBoardIndex -> 1 took=3\n"
    "11 BRD_GetNameA 0 260 -> 0x00000000 length=29 name=\"Simulated board 0, 8 ch \\xB112 V\"\n"
    "12 BRD_GetNameA 1 0 -> 0x00000002 length=null name=null\n"
    "13 BRD_Reset 0 -> 0x00000000\n"
    "14 ADC_SetDifferential 0 -1 -> 0x00000000\n"
    "15 ADC_SetRate 0 2 1500000.5 -> 0x00000000\n"
    "16 PIO_In32 0 0x38 -> 0x00000801 took=0\n"
    "17 PIO_Out32 -9223372036854775808 0x00 0x00000040 -> 0x00000001\n";

// Parses one line of each operation, then formats each call again and expects the exact original
// text, so every call has a single written form that parsing and formatting agree on.
TEST(RecordingTest, EveryOperationReadsBackAsWritten) {
  const TRecordingResult parsed = ParseRecording(EveryOperation, "r.txt");
  ASSERT_TRUE(parsed.recording) << parsed.error;
  const TRecording& recording = *parsed.recording;
  // Eight calls: the version line is not counted as a call.
  ASSERT_EQ(recording.Size(), 8u);
  std::string written = Header;
  for (size_t i = 0; i < recording.Size(); ++i) {
    // The written lines begin with times 10 to 17, so setting us to 10 + i rebuilds them.
    TCallRecord call = recording.Call(i);
    call.us = 10 + static_cast<int64_t>(i);  // the compact form keeps no times
    written += FormatCall(call);
  }
  EXPECT_EQ(written, EveryOperation);

  // The escape in the recorded name becomes one raw byte. The expected value is split into two
  // literals because a C++ hex escape would otherwise take in the hex digit 1 that follows it.
  const TCallRecord name = recording.Call(1);
  EXPECT_EQ(name.name,
            "Simulated board 0, 8 ch \xB1"
            "12 V");
  EXPECT_EQ(name.length, 29u);
  // The literal null fields set these flags instead of giving an empty length or name.
  EXPECT_TRUE(recording.Call(2).lengthNull);
  EXPECT_TRUE(recording.Call(2).nameNull);
  // The rate is read as a double, so the fraction .5 survives.
  EXPECT_EQ(recording.Call(5).rate, 1500000.5);
  // took=3 on the first line gives 3, while the BRD_Reset line, which has no took= field, leaves
  // took unset.
  EXPECT_EQ(recording.Took(0), 3u);
  EXPECT_FALSE(recording.Call(3).took);
  // The board field takes the full signed 64-bit range, down to its minimum.
  EXPECT_EQ(recording.Board(7), INT64_MIN);
  EXPECT_EQ(recording.Line(7), 9u);
}

TEST(RecordingTest, CommentsBlankLinesAndCarriageReturnsAreSkipped) {
  const TRecordingResult parsed =
      ParseRecording(Header + "# replay: a note\n\n5 BRD_Reset 0 -> 0x00000000\r\n", "r.txt");
  ASSERT_TRUE(parsed.recording) << parsed.error;
  ASSERT_EQ(parsed.recording->Size(), 1u);
  EXPECT_EQ(parsed.recording->Line(0), 4u);
}

// A killed program's last line: everything before it is the recording.
TEST(RecordingTest, ACutLastLineEndsTheRecordingAtTheCallBefore) {
  const std::string whole = Header + "1 PIO_In32 0 0x28 -> 0x00000010\n";
  // A last line without its newline is dropped, even the first one that looks complete. cutLine
  // gives where the drop happened, and it is 0 when nothing was cut.
  for (const std::string cut : {"2 PIO_In32 0 0x30 -> 0x0001", "2 PIO_In", "2"}) {
    const TRecordingResult parsed = ParseRecording(whole + cut, "r.txt");
    ASSERT_TRUE(parsed.recording) << parsed.error;
    EXPECT_EQ(parsed.recording->Size(), 1u);
    EXPECT_EQ(parsed.cutLine, 3u);
  }
  const TRecordingResult complete = ParseRecording(whole, "r.txt");
  EXPECT_EQ(complete.cutLine, 0u);
}

TEST(RecordingTest, MistakesNameTheFileAndLine) {
  struct TRow {
    std::string text;
    std::string error;
  };
  const std::string h = Header;
  // clang-format off
  const TRow rows[] = {
      {"",                                            "r.txt:1: not a recording: the file is empty"},
      {"# tarnix-trace 1",                            "r.txt:1: not a recording: the first line has no end"},
      {"1 BRD_Reset 0 -> 0x00000000\n",               "r.txt:1: not a recording: the first line must be \"# tarnix-trace 1\""},
      {"# tarnix-trace 2\n",                          "r.txt:1: unknown recording version \"2\" (this library reads 1)"},
      {h + "1 BRD_Open 0 -> 0x00000000\n",            "r.txt:2: unknown operation \"BRD_Open\""},
      {h + "x BRD_Reset 0 -> 0x00000000\n",           "r.txt:2: time \"x\" is not a number"},
      {h + "-1 BRD_Reset 0 -> 0x00000000\n",          "r.txt:2: time -1 is out of range (0 to 9223372036854775807)"},
      {h + "1 BRD_Reset 0 0x00000000\n",              "r.txt:2: expected \"->\" after the arguments of BRD_Reset"},
      {h + "1 BRD_Reset 0 ->\n",                      "r.txt:2: missing the status"},
      {h + "1 BRD_Reset 0 -> 0x1FFFFFFFF\n",          "r.txt:2: status \"0x1FFFFFFFF\" must be 0x and 1 to 8 hex digits"},
      {h + "1 BRD_Reset 0 -> 17\n",                   "r.txt:2: status \"17\" must be 0x and 1 to 8 hex digits"},
      {h + "1 BRD_Reset 0x1 -> 0x00000000\n",         "r.txt:2: board index \"0x1\" must be decimal"},
      {h + "1 PIO_In32 0 0x28 -> 0x00000010 extra\n", "r.txt:2: unexpected \"extra\" at the end of the line"},
      {h + "1 PIO_In32 0 0x28 -> 0x10 took=-3\n",     "r.txt:2: took -3 is out of range (0 to 4294967295)"},
      {h + "1 BRD_GetHighestBoardIndex -> 2147483648\n", "r.txt:2: highest index 2147483648 is out of range (-2147483648 to 2147483647)"},
      {h + "1 BRD_GetNameA 0 4 -> 0x0 length=2 name=\"abcde\"\n", "r.txt:2: the name has more bytes than the capacity"},
      {h + "1 BRD_GetNameA 0 9 -> 0x0 length=2 name=\"a\\x00\"\n", "r.txt:2: the name contains a NUL byte"},
      {h + "1 BRD_GetNameA 0 9 -> 0x0 length=2 name=\"ab\n", "r.txt:2: the name has no closing quote"},
      {h + "1 BRD_GetNameA 0 9 -> 0x0 length=2 name=ab\n", "r.txt:2: the name must be in double quotes or null"},
      {h + "1 BRD_GetNameA 0 9 -> 0x0 name=\"ab\"\n",  "r.txt:2: expected length= after the status"},
      {h + "1 BRD_GetNameA 0 9 -> 0x0 length=2 name=\"a\\q\"\n", "r.txt:2: unknown escape \\q in the name"},
      {h + "1 ADC_SetRate 0 0 fast -> 0x0\n",         "r.txt:2: rate \"fast\" is not a number"},
      {h + "1 BRD_Reset 0 -> 0x0\n2 BRD_Reset 0 -> 0x0\n" + std::string("\x01\0\n", 3), "r.txt:4: the line contains a NUL byte"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    const TRecordingResult parsed = ParseRecording(row.text, "r.txt");
    // Every row must give no recording and exactly this message.
    EXPECT_FALSE(parsed.recording) << row.text;
    EXPECT_EQ(parsed.error, row.error) << row.text;
  }
}

TEST(RecordingTest, FilesAreBoundedAndUnreadableOnesNamed) {
  const std::string missing = support::ScratchFolder() + "no-such-recording.txt";
  // A missing file reports the system's error text in parentheses, and a directory is refused
  // before any reading.
  EXPECT_EQ(LoadRecordingFile(missing).error,
            missing + ": cannot be opened (No such file or directory)");
  EXPECT_EQ(LoadRecordingFile(support::ScratchFolder()).error,
            support::ScratchFolder() + ": not a regular file");

  const std::string big = support::ScratchFolder() + "big-recording.txt";
  {
    // The loop writes lines until the running size first exceeds MaxRecordingBytes. The inner
    // block closes the stream, so the file is complete before it is loaded.
    std::ofstream file(big, std::ios::binary | std::ios::trunc);
    file << Header;
    const std::string line = "1 PIO_In32 0 0x28 -> 0x00000010\n";
    for (uint64_t size = Header.size(); size <= MaxRecordingBytes; size += line.size()) {
      file << line;
    }
  }
  EXPECT_EQ(LoadRecordingFile(big).error, big + ": larger than 64 MiB (cut it with head -n)");
  EXPECT_FALSE(ParseRecording(std::string(MaxRecordingBytes + 1, '\n'), "r.txt").recording);
  (void)std::remove(big.c_str());

  const std::string small = support::ScratchFolder() + "small-recording.txt";
  // The same text read through a file gives the same eight calls.
  std::ofstream(small, std::ios::binary | std::ios::trunc) << EveryOperation;
  const TRecordingResult loaded = LoadRecordingFile(small);
  ASSERT_TRUE(loaded.recording) << loaded.error;
  EXPECT_EQ(loaded.recording->Size(), 8u);
  (void)std::remove(small.c_str());
}

}  // namespace
