/*
 * Tests the station's metrics in Prometheus-style text. The --metrics-listen address parser
 * accepts only numeric addresses. TMetrics is built from an identity, filled with zeros by Start,
 * then moved by CycleDone and Update, and read back through Text. BoardState sorts a board into
 * one of its states. TMetricsOutput sits in front of another check output, passes each call on,
 * and rewrites a metrics file when a period has passed. It reports a file it cannot write only
 * once.
 */
#include "Metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CheckDoubles.h"
#include "RunRecordBuilder.h"
#include "ScratchFolder.h"

using testing::HasSubstr;
using testing::Not;

namespace fs = std::filesystem;

namespace {

// Only a dotted IPv4 address or a bracketed IPv6 address, a colon and a plain decimal port from 1
// to 65535 are taken. Host names, zone suffixes, leading zeros, signs, spaces and bare IPv6
// addresses are all refused, each with its own reason.
TEST(Metrics, ParsesOnlyANumericAddressAndAPort) {
  struct TRow {
    std::string text;
    // An empty host marks a row that must be refused; port and ipv6 are then unused.
    std::string host;  // empty: refused
    uint16_t port;
    bool ipv6;
    // The reason is appended after "for --metrics-listen: ", so the message names both the text
    // and the option.
    std::string why;  // after the option's name
  };
  // clang-format off
  const TRow rows[] = {
      {"127.0.0.1:9464",       "127.0.0.1",       9464,  false, ""},
      {"0.0.0.0:1",            "0.0.0.0",         1,     false, ""},
      {"[::1]:9464",           "::1",             9464,  true,  ""},
      {"[::]:65535",           "::",              65535, true,  ""},
      {"[fd00::2]:80",         "fd00::2",         80,    true,  ""},
      {"127.0.0.1",            "", 0, false, "expected ADDRESS:PORT"},
      {"",                     "", 0, false, "expected ADDRESS:PORT"},
      {"127.0.0.1:",           "", 0, false, "the port must be a number from 1 to 65535"},
      {"127.0.0.1:0",          "", 0, false, "the port must be a number from 1 to 65535"},
      {"127.0.0.1:65536",      "", 0, false, "the port must be a number from 1 to 65535"},
      {"127.0.0.1:009464",     "", 0, false, "the port must be a number from 1 to 65535"},
      {"127.0.0.1:+80",        "", 0, false, "the port must be a number from 1 to 65535"},
      {"127.0.0.1:80s",        "", 0, false, "the port must be a number from 1 to 65535"},  // not TLS
      {"127.0.0.1: 80",        "", 0, false, "the port must be a number from 1 to 65535"},
      {"localhost:9464",       "", 0, false, "not a numeric IPv4 address (an IPv6 address goes in brackets)"},
      {":9464",                "", 0, false, "not a numeric IPv4 address (an IPv6 address goes in brackets)"},
      {"1.2.3:9464",           "", 0, false, "not a numeric IPv4 address (an IPv6 address goes in brackets)"},
      {"01.2.3.4:9464",        "", 0, false, "not a numeric IPv4 address (an IPv6 address goes in brackets)"},
      {"256.0.0.1:9464",       "", 0, false, "not a numeric IPv4 address (an IPv6 address goes in brackets)"},
      {" 127.0.0.1:9464",      "", 0, false, "not a numeric IPv4 address (an IPv6 address goes in brackets)"},
      {"::1:9464",             "", 0, false, "not a numeric IPv4 address (an IPv6 address goes in brackets)"},
      {"[::1:9464",            "", 0, false, "expected [IPV6-ADDRESS]:PORT"},
      {"[]:9464",              "", 0, false, "not a numeric IPv6 address"},
      {"[127.0.0.1]:9464",     "", 0, false, "not a numeric IPv6 address"},
      {"[fe80::1%lo]:9464",    "", 0, false, "not a numeric IPv6 address"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // Traced by the text itself, since several refused rows share one reason.
    SCOPED_TRACE(row.text);
    // The result holds either an error or the parsed host, port and address family, never both in
    // a row the test accepts.
    const cli::TParsedAddress parsed = cli::ParseListenAddress(row.text);
    if (row.host.empty()) {
      // ASSERT ends the row here, so the error is never read from an empty optional.
      ASSERT_TRUE(parsed.error.has_value());
      EXPECT_EQ(*parsed.error,
                "invalid address '" + row.text + "' for --metrics-listen: " + row.why);
    } else {
      // The streamed message is built only when the assertion fails, that is, when an error is
      // present to print.
      ASSERT_FALSE(parsed.error.has_value()) << *parsed.error;
      EXPECT_EQ(parsed.address.host, row.host);
      EXPECT_EQ(parsed.address.port, row.port);
      EXPECT_EQ(parsed.address.ipv6, row.ipv6);
    }
  }
}

// The sample lines of the text, without HELP and TYPE.
std::vector<std::string> Samples(const std::string& text) {
  // Every line not starting with '#' is kept, so HELP and TYPE lines drop out and sample lines
  // stay in file order.
  std::vector<std::string> samples;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with('#')) {
      samples.push_back(line);
    }
  }
  return samples;
}

// Started at 2026-12-16T05:36:20.123Z from /opt/lib/libtarnix.so.
cli::TRunRecord ThreeBoards() {
  // Boards 0, 3 and 5 give gaps in the indexes. Range code 7 and differential mode show up as
  // labels of the run's info series.
  return support::TRunRecordBuilder()
      .Version("1.2.3")
      .Range(7, "\u00B110V")
      .Differential()
      // A name with every character the format escapes, and a stray byte.
      .Add(support::Board(0, "Rig \"A\" \\ 1\nx\xFF"))
      .Add(support::Board(3, "B"))
      .Add(support::Board(5, "C"))
      .Build();
}

// The label value as written: the quote and backslash gain a backslash, the newline becomes \n,
// and the stray byte becomes U+FFFD.
const std::string NameA = R"(name="Rig \"A\" \\ 1\nx)"
                          "\uFFFD"
                          R"(")";
// Labels come in the order station, board, name, then serial; only board 3 has a serial, because
// only it appears in the identity's map.
const std::string Board0 = R"(station="lab-3",board="0",)" + NameA;
const std::string Board3 = R"(station="lab-3",board="3",name="B",serial="SN-0042")";
const std::string Board5 = R"(station="lab-3",board="5",name="C")";

// Station "lab-3"; board 3's serial is known.
cli::TMetricsIdentity Identity() {
  // The station name, a map from board index to serial, and the library kind that appears as
  // library_kind in the run's info series.
  return {"lab-3", {{3, "SN-0042"}}, "simulated"};
}

// Walks one run through Start, a cycle report, an update, and a second cycle report that ends the
// round, checking the samples after each step.
TEST(Metrics, CarryEveryBoardsFiguresAndTheRunsSettings) {
  // The identity fixes the station label and board 3's serial for every series written.
  cli::TMetrics metrics(Identity());
  cli::TRunRecord run = ThreeBoards();
  // Start writes every board's counters at zero and marks the run as running.
  metrics.Start(run);
  using testing::Contains;
  const std::vector<std::string> started = Samples(metrics.Text());
  EXPECT_THAT(started, Contains("fifo_depth_cycles_total{" + Board0 + "} 0"));
  EXPECT_THAT(started, Contains("fifo_depth_board_failed{" + Board3 + "} 0"));
  // The state is one series per state label; the current state's series is 1.
  EXPECT_THAT(started, Contains("fifo_depth_board_state{" + Board3 + ",state=\"not_tested\"} 1"));
  // The start time is written in seconds with its milliseconds kept as a decimal fraction.
  EXPECT_THAT(started,
              Contains("fifo_depth_run_start_time_seconds{station=\"lab-3\"} 1797399380.123"));
  EXPECT_THAT(started, Contains("fifo_depth_running{station=\"lab-3\"} 1"));
  // The library path comes from the run record, the kind from the identity, and range and
  // differential from the run's settings.
  EXPECT_THAT(started, Contains(R"(fifo_depth_run_info{station="lab-3",version="1.2.3",)"
                                R"(library="/opt/lib/libtarnix.so",library_kind="simulated",)"
                                R"(range="7",differential="true"} 1)"));
  // No round has ended yet, no board has a data fault.
  EXPECT_THAT(metrics.Text(), Not(HasSubstr("fifo_depth_last_cycle_time_seconds{")));
  EXPECT_THAT(metrics.Text(), Not(HasSubstr("fifo_depth_data_fault{")));

  // Board 0 wrong twice (one shortfall, one excess), board 3 a range error,
  // board 5 untestable; cycles on two boards only.
  run.boards[0].cycles = 7;
  // Board 0's two wrong cycles split into one shortfall and one excess.
  run.boards[0].wrongCount = 2;
  run.boards[0].shortfalls = 1;
  run.boards[0].excesses = 1;
  run.boards[1].cycles = 6;
  run.boards[1].rangeErrors = 4;
  // An error string marks board 5 as untested, yet it still counts as failed below.
  run.boards[2].error = "gone";
  run.skippedBoundaries = 3;
  const std::vector<std::string> lines;
  const std::vector<uint32_t> words;
  // The last figure is the cycle's duration in nanoseconds: 2'500'000 ns is the 0.0025 s histogram
  // sum, which falls in the 0.005 bucket and not in the 0.002 one.
  const cli::TCycleReport cycle{
      1, 6, 1'797'399'381'000'000'000, 1.0, {8, 8},
          words, lines, 0, 2'500'000
  };
  // A cycle report alone does not copy the run's board figures, as the next check shows.
  metrics.CycleDone(run, cycle);
  // Only the board whose cycle ended moved; the rest at the next update.
  EXPECT_THAT(Samples(metrics.Text()), Contains("fifo_depth_cycles_total{" + Board0 + "} 0"));
  // Update copies every board's figures from the run; passing false keeps the running series at 1.
  metrics.Update(run, false);
  // Samples are taken after the update, so every counter set above should now appear.
  const std::vector<std::string> samples = Samples(metrics.Text());
  // clang-format off
  const std::vector<std::string> expected = {
      "fifo_depth_cycles_total{" + Board0 + "} 7",
      "fifo_depth_wrong_cycles_total{" + Board0 + "} 2",
      "fifo_depth_shortfalls_total{" + Board0 + "} 1",
      "fifo_depth_excesses_total{" + Board0 + "} 1",
      "fifo_depth_range_errors_total{" + Board0 + "} 0",
      "fifo_depth_board_failed{" + Board0 + "} 1",
      "fifo_depth_cycles_total{" + Board3 + "} 6",
      "fifo_depth_range_errors_total{" + Board3 + "} 4",
      "fifo_depth_board_failed{" + Board3 + "} 1",
      "fifo_depth_cycles_total{" + Board5 + "} 0",
      "fifo_depth_board_failed{" + Board5 + "} 1",
      // The kind one board has is on every board.
      "fifo_depth_data_fault{" + Board0 + ",kind=\"range\"} 0",
      "fifo_depth_data_fault{" + Board3 + ",kind=\"range\"} 1",
      "fifo_depth_data_fault{" + Board5 + ",kind=\"range\"} 0",
      "fifo_depth_board_state{" + Board0 + ",state=\"fail\"} 1",
      "fifo_depth_board_state{" + Board0 + ",state=\"pass\"} 0",
      "fifo_depth_board_state{" + Board3 + ",state=\"fail\"} 1",
      "fifo_depth_board_state{" + Board5 + ",state=\"not_tested\"} 1",
      "fifo_depth_board_state{" + Board5 + ",state=\"fail\"} 0",
      "fifo_depth_skipped_boundaries_total{station=\"lab-3\"} 3",
      // One histogram for the rack.
      "fifo_depth_cycle_duration_seconds_count{station=\"lab-3\"} 1",
      "fifo_depth_cycle_duration_seconds_sum{station=\"lab-3\"} 0.0025",
      "fifo_depth_cycle_duration_seconds_bucket{station=\"lab-3\",le=\"0.002\"} 0",
      "fifo_depth_cycle_duration_seconds_bucket{station=\"lab-3\",le=\"0.005\"} 1",
      "fifo_depth_cycle_duration_seconds_bucket{station=\"lab-3\",le=\"+Inf\"} 1",
      "fifo_depth_running{station=\"lab-3\"} 1",
  };
  // clang-format on
  for (const std::string& line : expected) {
    // Checked by containment, so the order of families and any extra series do not matter here.
    EXPECT_THAT(samples, Contains(line));
  }
  // Only the first board's cycle has ended, so the round is not over and no last-cycle time is
  // written.
  EXPECT_THAT(metrics.Text(), Not(HasSubstr("fifo_depth_last_cycle_time_seconds{")));

  // The last board's cycle ends the round: its end is the round's time.
  const cli::TCycleReport last{
      2, 1, 1'797'399'382'000'000'000, 2.0, {8, 8},
          words, lines, 0, 250'000'000
  };
  // Its start, 1'797'399'382 s, plus its 0.25 s duration gives the round's end of 1797399382.25.
  metrics.CycleDone(run, last);
  // Passing true marks the run as no longer running, so the running series drops to 0.
  metrics.Update(run, true);
  // The round's time is when the last cycle ended, not when it started.
  EXPECT_THAT(Samples(metrics.Text()),
              Contains("fifo_depth_last_cycle_time_seconds{station=\"lab-3\"} 1797399382.25"));
  // Written only after the Update call with true.
  EXPECT_THAT(Samples(metrics.Text()), Contains("fifo_depth_running{station=\"lab-3\"} 0"));
  // Buckets are cumulative: 0.0025 s and 0.25 s both fall at or under 0.5, so the count is 2.
  EXPECT_THAT(Samples(metrics.Text()),
              Contains("fifo_depth_cycle_duration_seconds_bucket{station=\"lab-3\",le=\"0.5\"} 2"));
}

// Every family's series in the run's board order, whatever the indexes,
// and each sample line under its own family's HELP and TYPE.
TEST(Metrics, WriteTheBoardsInTheRunsOrderUnderTheirFamily) {
  // Indexes 12, 2 and 7 are out of numeric order, so output order that followed the index would
  // differ from the run's.
  cli::TRunRecord run = support::TRunRecordBuilder()
                            .Add(support::Board(12, "L"))
                            .Add(support::Board(2, "B"))
                            .Add(support::Board(7, "G"))
                            .Build();
  // An identity with no serials and an empty library kind keeps the labels to station, board and
  // name.
  cli::TMetrics metrics({"s", {}, ""});
  // Start alone writes every family, so the order can be checked without any cycles.
  metrics.Start(run);
  std::string family;
  std::vector<std::string> order;
  std::istringstream in(metrics.Text());
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("# TYPE ")) {
      // The family name runs from just past "# TYPE ", which is seven characters, to the next
      // space.
      family = line.substr(7, line.find(' ', 7) - 7);
      continue;
    }
    if (line.starts_with('#')) {
      continue;
    }
    // A sample's name ends at its label braces or, for an unlabelled sample, at the space before
    // the value.
    const std::string name = line.substr(0, line.find_first_of("{ "));
    // starts_with rather than equality lets a histogram's _bucket, _sum and _count samples sit
    // under their family's TYPE.
    ASSERT_TRUE(name.starts_with(family)) << line;
    if (name == "fifo_depth_cycles_total") {
      // From the board label on, so the station label does not have to be repeated in the
      // expectation.
      order.push_back(line.substr(line.find("board=")));
    }
  }
  // Board 12 comes first, as the run lists it.
  EXPECT_EQ(order,
            (std::vector<std::string>{R"(board="12",name="L"} 0)", R"(board="2",name="B"} 0)",
                                      R"(board="7",name="G"} 0)"}));
}

// The state depends on the board's cycles, its wrong cycles, its error and how the run ended. A
// board with no cycles is not_tested even if it has an error. A wrong cycle makes it fail whatever
// the end. A right board is stopped only when a signal or a write error ended the run.
TEST(Metrics, TellEachBoardsState) {
  struct TRow {
    const char* what;
    int64_t cycles;
    int64_t wrong;
    bool error;
    const char* endReason;
    // The label text BoardStates gives the computed state.
    std::string_view state;
  };
  // clang-format off
  const TRow rows[] = {
      {"no cycle yet",              0, 0, false, "",            "not_tested"},
      {"could not be tested",       0, 0, true,  "",            "not_tested"},
      {"right so far",              5, 0, false, "",            "pass"},
      {"right to the planned end",  5, 0, false, "cycles",      "pass"},
      {"right for the duration",    5, 0, false, "duration",    "pass"},
      {"right, stopped by signal",  5, 0, false, "signal",      "stopped"},
      {"right, lost its records",   5, 0, false, "write error", "stopped"},
      {"wrong while running",       5, 1, false, "",            "fail"},
      {"wrong, stopped by signal",  5, 1, false, "signal",      "fail"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // Traced by the row's description, since several rows differ only in the end reason.
    SCOPED_TRACE(row.what);
    cli::TRunRecord run;
    // An empty word stands for a run still going.
    run.endReason = cli::EndReasonFromWord(row.endReason);
    cli::TBoardRecord board = support::Board(0, "A", row.cycles, {row.wrong, row.wrong, 0});
    if (row.error) {
      board.error = "gone";
    }
    // BoardState returns a key; BoardStates turns it into the label written in the metrics.
    EXPECT_EQ(cli::BoardStates.at(cli::BoardState(board, run)), row.state);
  }
}

// Each test gets a fresh scratch folder, removed afterwards.
class MetricsOutputTest : public testing::Test {
 protected:
  void SetUp() override { folder_ = support::NewScratchFolder("metrics-output"); }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Reads the whole file in binary so the bytes compared are the bytes written.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path folder_;
};

// A station file's name and serials win over the identity the program
// starts with (the host name, no serials).
TEST(Metrics, TakeTheStationAndSerialsOfTheStationFile) {
  using testing::Contains;
  // Shares its setup with the first test; only the station and board 5's serial change between the
  // two blocks.
  cli::TRunRecord run = ThreeBoards();
  run.boards[2].serial = "SN-2";
  {
    // The identity names the host and knows no serials, as the program has before any station file
    // is read.
    cli::TMetrics metrics(cli::TMetricsIdentity{"host-7", {}, "simulated"});
    // Cleared so the first block sees no serial anywhere.
    run.boards[2].serial.reset();
    metrics.Start(run);
    // With neither the identity nor the record holding a serial, no serial label is written at
    // all.
    EXPECT_THAT(metrics.Text(), Not(HasSubstr("serial=")));
    EXPECT_THAT(Samples(metrics.Text()),
                Contains(R"(fifo_depth_board_failed{station="host-7",board="3",name="B"} 0)"));
  }
  // Set again so the second block sees the record's serial.
  run.boards[2].serial = "SN-2";
  // A station name in the record replaces the identity's host name in every station label.
  run.station = "Rack A";
  cli::TMetrics metrics(cli::TMetricsIdentity{"host-7", {}, "simulated"});
  metrics.Start(run);
  const std::vector<std::string> samples = Samples(metrics.Text());
  EXPECT_THAT(samples,
              Contains(R"(fifo_depth_board_failed{station="Rack A",board="3",name="B"} 0)"));
  EXPECT_THAT(samples, Contains(HasSubstr(R"(name="C",serial="SN-2"} 0)")));
  // The identity's host name is left nowhere in the output once the record names the station.
  EXPECT_THAT(metrics.Text(), Not(HasSubstr("host-7")));
}

// RunStarted and RunEnded write the file straight away. CycleDone and Waiting rewrite it only when
// MetricsFileEveryNs has passed, and the writer thread does the work, so Settle is called before
// reading.
TEST_F(MetricsOutputTest, PassesEverythingOnAndRewritesTheFileAtItsTimes) {
  const fs::path file = folder_ / "fifo-depth.prom";
  // The recording output counts starts and keeps lines, cycles and waits, showing that each call
  // reached it.
  support::TRecordingCheckOutput next;
  cli::TMetrics metrics(Identity());
  std::vector<std::string> failures;
  // Takes the next output, the metrics, the file's path and a callback for write failures.
  cli::TMetricsOutput output(next, metrics, file.string(),
                             [&](const std::string& error) { failures.push_back(error); });
  cli::TRunRecord run = ThreeBoards();
  // The first write happens here, before any cycle.
  output.RunStarted(run);
  EXPECT_EQ(next.starts, 1);
  // The trailing newline pins the whole value, so a longer count would not match.
  EXPECT_THAT(Read(file), HasSubstr("fifo_depth_cycles_total{" + Board5 + "} 0\n"));

  output.Line("a line");
  EXPECT_EQ(next.lines, std::vector<std::string>{"a line"});
  run.boards[2].cycles = 1;
  const std::vector<std::string> lines;
  const std::vector<uint32_t> words;
  const cli::TCycleReport cycle{
      2, 1, 0, 0, {8, 8},
          words, lines, 0, 1'000'000
  };
  // Too soon for the file; the next call after the period rewrites it.
  output.CycleDone(run, cycle, cli::MetricsFileEveryNs - 1);
  // Settle waits for the writer thread, so the read below sees any rewrite that was due.
  output.Settle();
  EXPECT_EQ(next.cycles.size(), 1u);
  // Still 0: the cycle came one nanosecond before the period.
  EXPECT_THAT(Read(file), HasSubstr("fifo_depth_cycles_total{" + Board5 + "} 0\n"));
  run.boards[0].cycles = 1;
  // This reaches MetricsFileEveryNs, so the file is rewritten. It takes board 5's cycle from the
  // earlier report and board 0's from this run.
  output.Waiting(run, cli::MetricsFileEveryNs);
  output.Settle();  // rewritten on the writer's thread
  EXPECT_EQ(next.waits, std::vector<int64_t>{cli::MetricsFileEveryNs});
  EXPECT_THAT(Read(file), HasSubstr("fifo_depth_cycles_total{" + Board5 + "} 1\n"));
  EXPECT_THAT(Read(file), HasSubstr("fifo_depth_cycles_total{" + Board0 + "} 1\n"));

  run.boards[1].cycles = 9;
  // No Settle is needed: the ending write is finished when RunEnded returns.
  output.RunEnded(run);
  EXPECT_THAT(Read(file), HasSubstr("fifo_depth_cycles_total{" + Board3 + "} 9\n"));
  // The leading newline makes the match start at the beginning of a line.
  EXPECT_THAT(Read(file), HasSubstr("\nfifo_depth_running{station=\"lab-3\"} 0\n"));
  EXPECT_THAT(failures, testing::IsEmpty());
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// The folder "gone" is never created, so every write of the file fails.
TEST_F(MetricsOutputTest, AFileThatCannotBeWrittenIsReportedOnce) {
  const fs::path file = folder_ / "gone" / "fifo-depth.prom";
  support::TRecordingCheckOutput next;
  // A default identity is enough; only the failure reporting is checked.
  cli::TMetrics metrics;
  std::vector<std::string> failures;
  cli::TMetricsOutput output(next, metrics, file.string(),
                             [&](const std::string& error) { failures.push_back(error); });
  const cli::TRunRecord run = ThreeBoards();
  output.RunStarted(run);
  // Each later attempt at twice and four times the period fails as well, and the end adds another
  // failure.
  output.Waiting(run, 2 * cli::MetricsFileEveryNs);
  output.Settle();
  output.Waiting(run, 4 * cli::MetricsFileEveryNs);
  output.RunEnded(run);
  // However many attempts fail, the callback hears of it only once.
  ASSERT_EQ(failures.size(), 1u);
  // The message quotes the path and is followed by the system's reason.
  EXPECT_THAT(failures[0], HasSubstr("cannot write '" + file.string() + "': "));
  // Its first write is the start's: the run is refused before any other
  // record is started (main then ends it with status 2).
  EXPECT_EQ(next.starts, 0);
}

}  // namespace
