// Test suites that need a process of their own, each with an environment of
// its own: the board libraries read their settings from the environment
// once. The program's table of cases is a parameterized test of the parent,
// so ctest lists every case; each one runs this program again with the
// case's environment and only the case's suite, and passes when that child
// passes.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace support {

using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// Set in a child: its case's name.
inline constexpr const char* ChildCaseVariable = "FIFO_TEST_CHILD_CASE";

// Runs this program again with the environment given and only the tests of
// suite, and expects it to pass; its output goes where this program's goes.
inline void ExpectSuitePassesAlone(const std::string& name, const std::string& suite,
                                   const TEnvironment& environment) {
  const std::string filter = "--gtest_filter=" + suite + ".*";
  const pid_t child = fork();
  ASSERT_GE(child, 0) << "fork";
  if (child == 0) {
    setenv(ChildCaseVariable, name.c_str(), 1);
    for (const auto& [variable, value] : environment) {
      setenv(variable.c_str(), value.c_str(), 1);
    }
    execl("/proc/self/exe", "test", filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << name << ": " << suite << ".* in a process of its own ended with wait status " << status;
}

// The program's main: without a filter of its own the parent runs only the
// table (parentTests, a gtest filter); a child runs what its filter names.
inline int RunTests(int argc, char** argv, const char* parentTests) {
  testing::InitGoogleTest(&argc, argv);
  if (std::getenv(ChildCaseVariable) == nullptr && GTEST_FLAG_GET(filter) == "*") {
    GTEST_FLAG_SET(filter, parentTests);
  }
  return RUN_ALL_TESTS();
}

}  // namespace support
