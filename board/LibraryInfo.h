// Which board library this process runs and whether it was set up: the
// optional TarnixExt_Info of our simulated and recording libraries
// (tarnix_ext.h), and "maker" for a library without it.
#pragma once

#include <optional>
#include <string>

namespace board {

struct TLibraryInfo {
  std::string kind;                       // "simulated", "recording" or "maker"
  std::optional<std::string> setupError;  // the library's own, when it has one
  std::string targetKind;                 // what a recording library records; empty otherwise
  std::string path;                       // the real path of the library, or "unknown"
};

// Looks the symbol up in the library that defines the seven operations.
TLibraryInfo LoadedLibraryInfo();

}  // namespace board
