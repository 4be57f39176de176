// The operations' table (board/TarnixOperations.h) against the layers that
// cannot be built from it: the maker's header, the version script, the
// libraries as the loader sees them and the recording format.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Recording.h"
#include "Scenario.h"

namespace {

using namespace simulator;

// Copies the table's names into strings, so each check below compares whole vectors and fails on a
// missing, extra or reordered name alike.
std::vector<std::string> TableNames() {
  return {OperationNames.begin(), OperationNames.end()};
}

std::string Slurp(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Collects capture group 1 of every match, left to right, so the result keeps the text's order;
// text with no match gives an empty vector.
std::vector<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1].str());
  }
  return names;
}

TEST(OperationTable, NamesWhatTarnixHDeclaresInItsOrder) {
  const std::string header = Slurp(TARNIX_HEADER);
  ASSERT_FALSE(header.empty()) << TARNIX_HEADER;
  // Only a declaration of the form TARNIX_API, one return-type word, the name and '(' is counted,
  // and the names must come in the table's order.
  EXPECT_EQ(Matches(header, std::regex(R"(TARNIX_API \w+ (\w+)\()")), TableNames());
}

TEST(OperationTable, IsWhatTheVersionScriptLetsOut) {
  const std::string map = Slurp(EXPORTS_MAP);
  const size_t global = map.find("global:");
  const size_t local = map.find("local:");
  ASSERT_NE(global, std::string::npos);
  ASSERT_NE(local, std::string::npos);
  // 7 is the length of "global:", so the slice runs from just after it to where "local:" starts;
  // each name is the word before a ';' inside it.
  std::vector<std::string> names =
      Matches(map.substr(global + 7, local - global - 7), std::regex(R"((\w+);)"));
  // Our libraries' one extension symbol is not a board operation.
  std::erase(names, "TarnixExt_Info");
  EXPECT_EQ(names, TableNames());
}

TEST(OperationTable, EveryLibraryHasEveryOperation) {
  // clang-format off
  const struct {
    const char* what;
    const char* path;
  } libraries[] = {
      {"simulated",   SIMULATED_LIBRARY},
      {"recording",   RECORDING_LIBRARY},
#ifdef VENDOR_STAND_IN
      {"stand-in",    VENDOR_STAND_IN},
#endif
  };
  // clang-format on
  for (const auto& library : libraries) {
    // RTLD_LAZY lets the load succeed without resolving every function, so dlsym below finds a
    // missing operation; a library that fails to load ends the test.
    void* handle = dlopen(library.path, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << library.what << ": " << dlerror();
    for (const std::string& name : TableNames()) {
      EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << library.what << " has no " << name;
    }
    // Never closed: the recording library's exit handler may still run.
  }
}

TEST(OperationTable, EveryOperationIsWrittenAndReadByItsName) {
  for (size_t k = 0; k < OperationCount; ++k) {
    TCallRecord call;
    call.operation = static_cast<TOperation>(k);
    call.us = 7;
    const std::string line = FormatCall(call);
    // The search starts at 2 to skip the space after "7", so for PIO_In32 the prefix compared is
    // "7 PIO_In32".
    EXPECT_EQ(line.substr(0, line.find(' ', 2)), "7 " + std::string(OperationNames[k]));
    // A version line and the one formatted call must parse back to exactly one call of the same
    // operation.
    const TRecordingResult read =
        ParseRecording(std::string(RecordingVersionLine) + "\n" + line, "table");
    ASSERT_TRUE(read.recording) << line << read.error;
    ASSERT_EQ(read.recording->Size(), 1U) << line;
    EXPECT_EQ(read.recording->Operation(0), call.operation) << line;
  }
}

}  // namespace
