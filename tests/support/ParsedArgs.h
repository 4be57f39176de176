// The check's options as its main() parses them, from the words after the
// program's name.
#pragma once

#include <string>
#include <vector>

#include "Options.h"

namespace support {

inline cli::TParsed ParsedArgs(std::vector<std::string> args) {
  args.insert(args.begin(), "fifo-depth-check");
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  return cli::ParseOptions(static_cast<int>(args.size()), argv.data());
}

}  // namespace support
