// Reading a scenario file.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ScenarioParser.h"

namespace simulator {

TParseResult LoadScenarioFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    const int error = errno;
    return TParseResult{std::nullopt, path + ": cannot be opened (" + std::strerror(error) + ")"};
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    return TParseResult{std::nullopt, path + ": cannot be read"};
  }
  return ParseScenario(text.str(), path);
}

}  // namespace simulator
