// Whether two of a run's files are one file, however they are named.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace common {

// A file the run writes, and what named it: "--events", or an environment
// variable of the board library.
struct TNamedPath {
  std::string option;
  std::string path;
  // False for a file the run only reads (the scenario, the program): two of
  // those may be one file, a record and one of them never.
  bool written = true;
};

// Two of them naming one file (the same path once symbolic links, "." and
// ".." are resolved, or the same device and inode) as a message naming both
// and the path; nothing when every file is its own. Empty paths are skipped.
std::optional<std::string> SamePathError(const std::vector<TNamedPath>& paths);

}  // namespace common
