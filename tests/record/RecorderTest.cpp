// The recording libtarnix.so, called as a program calls it. It reads its
// settings once, so every suite runs in a process of its own with the
// environment of its row in the table at the end:
//   Forwarding    the simulated library as the target, a recording file
//   Unusable      a target that cannot be used; RECORD_EXPECTED_ERROR is
//                 the message's text after "recording error: "
//   WriteFailure  a recording file that takes no line (/dev/full)
//   SelfCalling   a target whose BRD_Reset calls its own PIO_Out32
//   Locked        a recording file another recorder holds
//   Truncated     a recording file cut by someone else while in use
//   CutUnderWay   recording files cut while threads record into them
//   Bounded       a recording that grows to replay's bound
//   Forking       fork() while other threads are inside the library
//   FirstCall     fork() while another thread's first call loads it
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ForkWhileBusy.h"
#include "ProcessOfItsOwn.h"
#include "Recording.h"
#include "ScratchFolder.h"
#include "tarnix.h"

namespace {

using namespace simulator;

// The library reads its settings on the first call, after this.
const bool InScratchFolder = (support::PlaceInScratchFolder("TARNIX_RECORD_FILE"), true);

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Whether /proc/locks lists a lease on the file.
bool Leased(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return false;
  }
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(status.st_ino);
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string field;
    bool lease = false;
    while (fields >> field) {
      lease = lease || field == "LEASE";
      if (lease && field.size() > inode.size() && field.ends_with(inode)) {
        return true;
      }
    }
  }
  return false;
}

TEST(Forwarding, EveryCallIsForwardedAndRecordedAsItReturned) {
  const std::string path = Setting("TARNIX_RECORD_FILE");
  ASSERT_FALSE(path.empty());
  (void)std::remove(path.c_str());  // before the library's first call opens it
  testing::internal::CaptureStderr();
  const int32_t highest = BRD_GetHighestBoardIndex();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(highest, 1);  // the simulated default boards

  char name[260];
  uint32_t length = 0;
  EXPECT_EQ(BRD_GetNameA(0, sizeof name, name, &length), 0u);
  EXPECT_EQ(std::string(name),
            "Simulated board 0, 8 ch \xB1"
            "12 V");
  char small[4];
  EXPECT_EQ(BRD_GetNameA(1, sizeof small, small, &length), 3u);  // too small, truncated
  EXPECT_EQ(BRD_GetNameA(0, 260, nullptr, nullptr), 2u);
  EXPECT_EQ(BRD_Reset(0), 0u);
  EXPECT_EQ(ADC_SetDifferential(0, -1), 0u);
  EXPECT_EQ(ADC_SetRate(0, 0, 0.0), 0u);
  const uint32_t config = PIO_In32(0, 0x38);
  EXPECT_EQ(config, 0x00000801u);
  EXPECT_EQ(PIO_Out32(0, 0x00, 0x40), 0u);
  EXPECT_EQ(PIO_Out32(0, 0x38, 0x00031080), 0u);
  const uint32_t count = PIO_In32(0, 0x28);
  const uint32_t word = PIO_In32(0, 0x30);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(PIO_In32(7, 0x28), 0xFFFFFFFFu);

  // Written through: the file has every call now, before the program ends.
  const std::string text = Read(path);
  ASSERT_TRUE(text.starts_with(std::string(RecordingVersionLine) + "\n")) << text;
  const TRecordingResult parsed = ParseRecording(text, path);
  ASSERT_TRUE(parsed.recording) << parsed.error;
  const TRecording& recording = *parsed.recording;
  ASSERT_EQ(recording.Size(), 13u) << text;
  struct TRow {
    TOperation operation;
    int64_t board;
    uint32_t argument;
    uint32_t result;
  };
  // clang-format off
  const TRow rows[] = {
      {TOperation::GetHighestBoardIndex, 0, 0,    1},
      {TOperation::GetName,              0, 260,  0},
      {TOperation::GetName,              1, 4,    3},
      {TOperation::GetName,              0, 260,  2},
      {TOperation::Reset,                0, 0,    0},
      {TOperation::SetDifferential,      0, 0xFFFFFFFF, 0},
      {TOperation::SetRate,              0, 0,    0},
      {TOperation::In32,                 0, 0x38, config},
      {TOperation::Out32,                0, 0x00, 0},
      {TOperation::Out32,                0, 0x38, 0},
      {TOperation::In32,                 0, 0x28, count},
      {TOperation::In32,                 0, 0x30, word},
      {TOperation::In32,                 7, 0x28, 0xFFFFFFFF},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const TCallRecord call = recording.Call(i);
    EXPECT_EQ(call.operation, rows[i].operation);
    EXPECT_EQ(call.board, rows[i].board);
    EXPECT_EQ(call.argument, rows[i].argument);
    EXPECT_EQ(call.result, rows[i].result);
    EXPECT_TRUE(call.took);
  }
  const TCallRecord first = recording.Call(1);
  EXPECT_EQ(first.name, std::string(name));
  EXPECT_EQ(first.length, 29u);
  const TCallRecord truncated = recording.Call(2);
  EXPECT_EQ(truncated.name, "Sim");  // what it wrote up to the NUL
  EXPECT_EQ(truncated.length, 29u);
  EXPECT_TRUE(recording.Call(3).nameNull);
  EXPECT_TRUE(recording.Call(3).lengthNull);
  EXPECT_EQ(recording.Call(9).value, 0x00031080u);
}

// Runs after the test above, in the same process.
TEST(Forwarding, AForkedChildLeavesTheRecordingAlone) {
  const std::string path = Setting("TARNIX_RECORD_FILE");
  const auto calls = [&] {
    const TRecordingResult parsed = ParseRecording(Read(path), path);
    return parsed.recording ? parsed.recording->Size() : 0;
  };
  BRD_GetHighestBoardIndex();  // loaded, in case this test runs alone
  const size_t before = calls();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Forwarded, not recorded; exit's handlers leave the file as it is.
    std::exit(PIO_In32(0, 0x38) == 0x00000801 && PIO_In32(0, 0x28) != 0xFFFFFFFF ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(PIO_In32(0, 0x38), 0x00000801u);  // the parent's mapping still there
  EXPECT_EQ(calls(), before + 1);
}

// A replay may read a recording still under way: the open that finds the
// recorder's lease (O_NONBLOCK) waits for it instead of failing.
TEST(Forwarding, ARecordingUnderWayCanBeLoaded) {
  const std::string path = Setting("TARNIX_RECORD_FILE");
  // The lease given up to the reads above is taken again within 64 lines.
  for (int i = 0; i < 64; ++i) {
    PIO_In32(0, 0x28);
  }
  ASSERT_TRUE(Leased(path));
  const TRecordingResult first = LoadRecordingFile(path);
  ASSERT_TRUE(first.recording) << first.error;
  EXPECT_EQ(PIO_In32(0, 0x38), 0x00000801u);  // recorded on after the read
  const TRecordingResult second = LoadRecordingFile(path);
  ASSERT_TRUE(second.recording) << second.error;
  EXPECT_EQ(second.recording->Size(), first.recording->Size() + 1);
}

TEST(Unusable, TheBoardListShowsTheMessageAndNothingIsRecorded) {
  const std::string expected = Setting("RECORD_EXPECTED_ERROR");
  ASSERT_FALSE(expected.empty());
  (void)std::remove(Setting("TARNIX_RECORD_FILE").c_str());
  testing::internal::CaptureStderr();
  const int32_t highest = BRD_GetHighestBoardIndex();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnix simulator: recording error: " + expected + "; nothing is recorded\n");
  EXPECT_EQ(highest, 0);

  testing::internal::CaptureStderr();
  char name[260];
  uint32_t length = 0;
  EXPECT_EQ(BRD_GetNameA(0, sizeof name, name, &length), 0u);
  const std::string shown = "Recording error: " + expected;
  EXPECT_EQ(std::string(name), shown.size() <= 255 ? shown : shown.substr(0, 252) + "...");
  EXPECT_EQ(length, std::string(name).size());
  EXPECT_NE(BRD_GetNameA(1, sizeof name, name, &length), 0u);
  EXPECT_NE(BRD_Reset(0), 0u);
  EXPECT_NE(ADC_SetDifferential(0, 0), 0u);
  EXPECT_NE(ADC_SetRate(0, 0, 0.0), 0u);
  EXPECT_EQ(PIO_In32(0, 0x28), 0xFFFFFFFFu);
  EXPECT_NE(PIO_Out32(0, 0x00, 0x40), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // said once

  std::ifstream file(Setting("TARNIX_RECORD_FILE"));
  EXPECT_FALSE(file.is_open());
}

TEST(WriteFailure, IsReportedOnceAndCallsGoOn) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(BRD_GetHighestBoardIndex(), 1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(PIO_In32(0, 0x38), 0x00000801u);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnix simulator: '/dev/full': cannot write the recording (No space left on device); "
            "the recording stops\n");
}

TEST(SelfCalling, OnlyTheProgramsCallsAreRecorded) {
  const std::string path = Setting("TARNIX_RECORD_FILE");
  (void)std::remove(path.c_str());
  EXPECT_EQ(BRD_Reset(3), 3u);  // returns, and what the inner call returned
  EXPECT_EQ(PIO_Out32(1, 0x00, 0x41), 2u);
  const TRecordingResult parsed = ParseRecording(Read(path), path);
  ASSERT_TRUE(parsed.recording) << parsed.error;
  ASSERT_EQ(parsed.recording->Size(), 2u);
  EXPECT_EQ(parsed.recording->Operation(0), TOperation::Reset);
  EXPECT_EQ(parsed.recording->Operation(1), TOperation::Out32);
}

// A second program recording into the same file would interleave its lines
// with the first's and lose them when the first cuts the file at exit.
TEST(Locked, ASecondRecorderSaysSoOnceAndForwardsUnrecorded) {
  const std::string path = Setting("TARNIX_RECORD_FILE");
  (void)std::remove(path.c_str());
  const int first = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(first, 0);
  ASSERT_EQ(flock(first, LOCK_EX | LOCK_NB), 0);  // as the first recorder holds it
  testing::internal::CaptureStderr();
  EXPECT_EQ(BRD_GetHighestBoardIndex(), 1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(PIO_In32(0, 0x38), 0x00000801u);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnix simulator: '" + path +
                "': another program is recording into it; calls are forwarded, not recorded\n");
  EXPECT_EQ(Read(path), "");
  close(first);
}

// ": > file" or logrotate's copytruncate under a recording program.
TEST(Truncated, ACutRecordingEndsWithOneMessageInsteadOfSigbus) {
  const std::string path = Setting("TARNIX_RECORD_FILE");
  (void)std::remove(path.c_str());
  EXPECT_EQ(BRD_GetHighestBoardIndex(), 1);
  EXPECT_EQ(PIO_In32(0, 0x38), 0x00000801u);
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(PIO_In32(0, 0x38), 0x00000801u);  // still answered, not killed
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnix simulator: '" + path +
                "': the recording was cut short by another program; the recording stops\n");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);  // left to whoever cut it
}

// A killed recording's last line, unfinished, is dropped before the next
// one appends, also where it began before the last block the killed
// recorder had reserved: the first new line is not glued to it.
TEST(Resumed, AKilledRecordingsUnfinishedLineIsDroppedAcrossABlock) {
  const std::string path = Setting("TARNIX_RECORD_FILE");
  constexpr size_t Block = size_t{1} << 20;
  std::string kept;
  while (kept.size() < Block - 10) {
    kept += "# a whole line\n";
  }
  std::string left = kept + "# an unfinished line across the block";
  left.resize(2 * Block, '\0');
  std::ofstream(path, std::ios::binary | std::ios::trunc) << left;
  EXPECT_EQ(PIO_In32(0, 0x38), 0x00000801u);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text.erase(text.find_last_not_of('\0') + 1);
  ASSERT_GT(text.size(), kept.size());
  EXPECT_EQ(text.substr(0, kept.size()), kept);
  EXPECT_EQ(text.find("unfinished"), std::string::npos);
}

// A recorder of its own in a forked child (this process never loads the
// library): two threads call until the library reports the cut on the
// child's standard error, errors. Says when its first call is made.
[[noreturn]] void RecordUntilCut(const std::string& path, int errors, int ready, bool asNobody) {
  dup2(errors, STDERR_FILENO);
  // The file is not its own then: no lease.
  if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) {
    std::_Exit(2);
  }
  setenv("TARNIX_RECORD_FILE", path.c_str(), 1);
  bool answered = PIO_In32(0, 0x38) == 0x00000801;
  (void)!write(ready, "r", 1);
  std::atomic<bool> done{false};
  std::atomic<bool> wrong{false};
  const auto calls = [&] {
    while (!done.load()) {
      if (PIO_In32(0, 0x38) != 0x00000801) {
        wrong.store(true);
      }
    }
  };
  std::thread first(calls);
  std::thread second(calls);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct stat said {};
  while (fstat(errors, &said) == 0 && said.st_size == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  done.store(true);
  first.join();
  second.join();
  answered = answered && !wrong.load();
  std::exit(answered ? 0 : 3);  // as a program ends: the library's exit handler runs
}

// Someone cutting the file the way it happens in the field; cut says the
// size it left.
struct TCutter {
  const char* name;
  std::function<off_t(const std::string&)> cut;
};

off_t TruncateToHalf(const std::string& path) {
  struct stat status {};
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  off_t left = -1;
  if (fd >= 0 && fstat(fd, &status) == 0 && ftruncate(fd, status.st_size / 2) == 0) {
    left = status.st_size / 2;
  }
  close(fd);
  return left;
}

// What goes on beside the recorder.
struct TCondition {
  const char* name;
  bool reading;    // a reader takes the lease away again and again
  bool leaseless;  // the recorder does not own the file, and has no lease
};

// Cut at random moments of a run (a line's copy, a new MiB's reservation, a
// lease just given up to a reader), many times: every recorder lives on and
// says so once; none writes into the file after the cut.
TEST(CutUnderWay, EveryCutEndsTheRecordingWithOneMessageAndTheProgramLives) {
  const std::string base = Setting("TARNIX_RECORD_FILE");
  ASSERT_FALSE(base.empty());
  // clang-format off
  const TCutter cutters[] = {
      {"truncate to 0",        [](const std::string& path) { return off_t{truncate(path.c_str(), 0)}; }},
      {"opened with O_TRUNC",  [](const std::string& path) {
                                 const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                                 return off_t{fd >= 0 ? close(fd) : -1}; }},
      {"cut to half its size", TruncateToHalf},
  };
  // clang-format on
  constexpr int Rounds = 10;
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> wait(0, 30000);  // microseconds
  const TCondition conditions[] = {
      {"",                  false, false},
      {", read meanwhile",  true,  false},
      {", without a lease", false, true },
  };
  // Only root can give the file to someone else.
  const bool root = geteuid() == 0;
  ASSERT_EQ(chmod(base.substr(0, base.rfind('/')).c_str(), 0711), 0);
  for (const TCutter& cutter : cutters) {
    for (const TCondition& condition : conditions) {
      for (int round = 0; round < Rounds && (root || !condition.leaseless); ++round) {
        SCOPED_TRACE(std::string(cutter.name) + condition.name + ", round " +
                     std::to_string(round));
        const std::string path = base + "." + std::to_string(&cutter - cutters) +
                                 std::to_string(&condition - conditions) + "." +
                                 std::to_string(round);
        const std::string errorsPath = path + ".err";
        const int errors = open(errorsPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(errors, 0);
        if (condition.leaseless) {
          const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
          ASSERT_GE(file, 0);
          ASSERT_EQ(fchmod(file, 0666), 0);  // whatever the umask
          close(file);
        }
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          RecordUntilCut(path, errors, ready[1], condition.leaseless);
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        EXPECT_EQ(Leased(path), !condition.leaseless);
        // A reader takes the recorder's lease away again and again.
        std::atomic<bool> stop{false};
        std::thread reader([&] {
          while (condition.reading && !stop.load()) {
            close(open(path.c_str(), O_RDONLY | O_CLOEXEC));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
          }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(wait(random)));
        const off_t cutTo = cutter.cut(path);
        ASSERT_GE(cutTo, 0) << std::strerror(errno);
        stop.store(true);
        reader.join();
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "wait status " << status
            << (WIFSIGNALED(status) ? std::string(" (") + strsignal(WTERMSIG(status)) + ")" : "");
        EXPECT_EQ(Read(errorsPath),
                  "tarnix simulator: '" + path +
                      "': the recording was cut short by another program; the recording stops\n");
        struct stat left {};
        ASSERT_EQ(stat(path.c_str(), &left), 0);
        EXPECT_EQ(left.st_size, cutTo);  // nothing written after the cut
        close(errors);
        (void)std::remove(path.c_str());
        (void)std::remove(errorsPath.c_str());
      }
    }
  }
  if (!root) {
    GTEST_SKIP() << "not root: the cuts of a file the recorder does not own were not tried";
  }
}

// The recording stops where replay's bound is, so whatever it holds replays.
TEST(Bounded, ARecordingStopsAtTheSizeReplayReads) {
  const std::string path = Setting("TARNIX_RECORD_FILE");
  (void)std::remove(path.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(BRD_GetHighestBoardIndex(), 1);
  std::string said;
  // A line is at least 20 bytes: the bound is reached well before this many.
  for (uint64_t i = 0; i < MaxRecordingBytes / 20 && said.empty(); ++i) {
    PIO_In32(0, 0x38);
    if (i % 65536 == 0) {
      said = testing::internal::GetCapturedStderr();
      testing::internal::CaptureStderr();
    }
  }
  for (int i = 0; i < 65536; ++i) {
    PIO_In32(0, 0x38);
  }
  said += testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "tarnix simulator: '" + path +
                      "': the recording has reached 64 MiB, the most a replay reads; "
                      "the recording stops\n");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_LE(static_cast<uint64_t>(status.st_size), MaxRecordingBytes);
  EXPECT_GT(static_cast<uint64_t>(status.st_size), MaxRecordingBytes - 100);
  const TRecordingResult loaded = LoadRecordingFile(path);
  ASSERT_TRUE(loaded.recording) << loaded.error;
  EXPECT_EQ(loaded.cutLine, 0u);
  (void)std::remove(path.c_str());
}

TEST(FirstCall, AChildForkedDuringTheFirstCallCanCallIt) {
  EXPECT_EQ(support::RoundsForkedAtTheFirstCall(1000, 0x00000801), 1000);
}

TEST(Forking, AChildForkedWhileOtherThreadsRecordCanCallToo) {
  (void)std::remove(Setting("TARNIX_RECORD_FILE").c_str());
  EXPECT_EQ(support::ChildrenThatCalledAfterAFork(20, 3, 0x00000801), 20);
}

// Every case above in a process of its own. Recording files by bare name:
// the child puts them in a folder of its own.
struct TRecorderCase {
  std::string name;
  std::string suite;
  std::string target;    // TARNIX_RECORD_TARGET
  std::string file;      // TARNIX_RECORD_FILE
  std::string expected;  // RECORD_EXPECTED_ERROR
};

std::vector<TRecorderCase> RecorderCases() {
  const std::string simulated = SIMULATED_LIBRARY;
  const std::string recorder = RECORDING_LIBRARY;
  const std::string partial = PARTIAL_BOARD;
  const std::string missing = std::string(TEST_BINARY_DIR) + "/no-such-lib.so";
  const std::string notALibrary = NOT_A_LIBRARY;
  const std::string cannotLoad = "cannot load the board library to record: ";
  // clang-format off
  return {
      {"forwarding",           "Forwarding",   simulated,          "forwarding.txt", ""},
      {"write_failure",        "WriteFailure", simulated,          "/dev/full",      ""},
      {"self_calling",         "SelfCalling",  SELF_CALLING_BOARD, "self.txt",       ""},
      {"locked",               "Locked",       simulated,          "locked.txt",     ""},
      {"truncated",            "Truncated",    simulated,          "truncated.txt",  ""},
      {"resumed",              "Resumed",      simulated,          "resumed.txt",    ""},
      {"cut_under_way",        "CutUnderWay",  simulated,          "cut.txt",        ""},
      {"bounded",              "Bounded",      simulated,          "bounded.txt",    ""},
      {"forking",              "Forking",      simulated,          "forking.txt",    ""},
      {"first_call_fork",      "FirstCall",    simulated,          "/dev/null",      ""},
      {"target_unset",         "Unusable",     "",                 "unset.txt",
       "TARNIX_RECORD_TARGET is not set: it names the board library to record"},
      {"target_missing",       "Unusable",     missing,            "missing.txt",
       cannotLoad + "'" + missing + "': cannot open shared object file: No such file or directory"},
      {"target_not_a_library", "Unusable",     notALibrary,        "text.txt",
       cannotLoad + "'" + notALibrary + "': invalid ELF header"},
      {"target_partial",       "Unusable",     partial,            "partial.txt",
       "'" + partial + "' is not a board library: it has no PIO_Out32"},
      {"target_itself",        "Unusable",     recorder,           "itself.txt",
       "'" + recorder + "' is the recording library itself, not a board library to record"},
  };
  // clang-format on
}

// gtest shows a case by its name.
void PrintTo(const TRecorderCase& row, std::ostream* out) {
  *out << row.name;
}

class RecorderCaseTest : public testing::TestWithParam<TRecorderCase> {};

TEST_P(RecorderCaseTest, PassesInAProcessOfItsOwn) {
  const TRecorderCase& row = GetParam();
  if (row.suite == "FirstCall" && !support::ForksDuringAllocationSafely) {
    GTEST_SKIP() << "the sanitizer's allocator is not safe to fork during an allocation";
  }
  support::ExpectSuitePassesAlone(row.name, row.suite,
                                  {
                                      {"TARNIX_RECORD_TARGET",  row.target  },
                                      {"TARNIX_RECORD_FILE",    row.file    },
                                      {"RECORD_EXPECTED_ERROR", row.expected},
                                      {"TARNIX_SIM_SCENARIO",   ""          },
                                      {"TARNIX_SIM_TRACE",      ""          }
  });
}

INSTANTIATE_TEST_SUITE_P(Library, RecorderCaseTest, testing::ValuesIn(RecorderCases()),
                         [](const testing::TestParamInfo<TRecorderCase>& info) {
                           return info.param.name;
                         });

}  // namespace

int main(int argc, char** argv) {
  return support::RunTests(argc, argv, "Library/RecorderCaseTest.*");
}
