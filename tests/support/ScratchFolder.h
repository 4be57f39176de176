// A folder of the test process's own under the test's temporary folder
// (TEST_TMPDIR or /tmp), made on first use and removed when the process
// ends, so that two runs at once never share a file.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace support {

// With a slash at the end.
inline const std::string& ScratchFolder() {
  static const struct TFolder {
    std::string path;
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
      if (!path.empty()) {
        std::filesystem::remove_all(path, ignored);
      }
    }
  } Folder;
  return Folder.path;
}

}  // namespace support
