// A folder of the test process's own under the test's temporary folder
// (TEST_TMPDIR or /tmp), made on first use and removed when the process
// ends (not a forked child's exit), so that two runs at once never share a
// file.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace support {

// With a slash at the end.
inline const std::string& ScratchFolder() {
  static const struct TFolder {
    std::string path;
    pid_t owner = getpid();
    TFolder() {
      std::string pattern = testing::TempDir() + "fifo-test-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a folder from " << pattern;
        return;
      }
      path = pattern + "/";
    }
    ~TFolder() {
      std::error_code ignored;
      if (!path.empty() && getpid() == owner) {
        std::filesystem::remove_all(path, ignored);
      }
    }
  } Folder;
  return Folder.path;
}

// A new empty folder inside the scratch folder, named from prefix, without
// a slash at the end: for a test or fixture that wants a folder of its own.
// A test failure, and the name unmade, when it cannot be made.
inline std::string NewScratchFolder(const std::string& prefix) {
  std::string pattern = ScratchFolder() + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a folder from " << pattern;
  }
  return pattern;
}

// A file name the test's environment gives without a folder goes into the
// scratch folder, before the library under test first reads the variable.
inline void PlaceInScratchFolder(const char* variable) {
  const char* value = getenv(variable);
  if (value != nullptr && *value != '\0' && *value != '/') {
    setenv(variable, (ScratchFolder() + value).c_str(), 1);
  }
}

}  // namespace support
