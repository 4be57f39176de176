/*
 * Lists the files a run reads, each with a label: the running executable, the loaded board
 * library, the files two environment variables name and the recordings the scenario file replays.
 * ReplayedFiles reads the scenario through ReadSmallFile and splits it into lines. ReplayedFile
 * picks the path out of each replay line, and a relative path is resolved against the scenario's
 * folder. RunInputs drops any path that comes out empty.
 */
#include "RunInputs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "RunFiles.h"

namespace cli {

namespace {

// A scenario is a few lines; a file much larger than this is no scenario the
// simulated library would take, and is not read whole for a file name.
constexpr size_t MaxScenarioBytes = 1 << 20;

// Never a FIFO or a device: reading one could wait or act on it.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  // A failed open, a failed fstat and any file type but a regular file all give nothing.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat status {};
  std::optional<std::string> text;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    text.emplace();
    char buffer[4096];
    // The bound is checked before each read, so up to one buffer past it may be kept. A longer
    // file is cut, not refused, and a read error keeps what came before it.
    for (ssize_t got;
         text->size() < MaxScenarioBytes && (got = read(fd, buffer, sizeof buffer)) > 0;) {
      text->append(buffer, static_cast<size_t>(got));
    }
  }
  close(fd);
  return text;
}

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The file of a "replay" line, or nothing for another line.
std::optional<std::string> ReplayedFile(std::string_view line) {
  constexpr std::string_view Keyword = "replay";
  size_t i = 0;
  while (i < line.size() && Blank(line[i])) {
    ++i;
  }
  if (line.substr(i, Keyword.size()) != Keyword) {
    return std::nullopt;
  }
  i += Keyword.size();
  // The keyword must end at a blank, a '#' or the line's end, so "replayed x" is no replay line.
  if (i < line.size() && !Blank(line[i]) && line[i] != '#') {
    return std::nullopt;
  }
  while (i < line.size() && Blank(line[i])) {
    ++i;
  }
  std::string path;
  if (i < line.size() && line[i] == '"') {
    for (++i;; ++i) {
      if (i >= line.size()) {
        return std::nullopt;  // the simulated library refuses it too
      }
      if (line[i] == '"') {
        break;
      }
      if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        ++i;
      }
      path += line[i];
    }
  } else {
    // Unquoted, the path ends at a blank or a '#': "replay x.rec#c" gives x.rec.
    while (i < line.size() && !Blank(line[i]) && line[i] != '#') {
      path += line[i++];
    }
  }
  // A bare "replay" or a "replay" with an empty quoted path names no file.
  if (path.empty()) {
    return std::nullopt;
  }
  return path;
}

}  // namespace

std::vector<std::string> ReplayedFiles(const std::string& scenarioPath) {
  std::vector<std::string> files;
  const std::optional<std::string> text = ReadSmallFile(scenarioPath);
  if (!text) {
    return files;
  }
  // The folder keeps its slash: "dir/s.txt" with "r.rec" gives "dir/r.rec". A scenario path
  // without a slash leaves relative files as they are written.
  const size_t slash = scenarioPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : scenarioPath.substr(0, slash + 1);
  const std::string_view all = *text;
  for (size_t start = 0; start < all.size();) {
    // A last line without a newline ends at the text's end, because find gives npos there.
    const size_t end = std::min(all.find('\n', start), all.size());
    if (auto file = ReplayedFile(all.substr(start, end - start))) {
      files.push_back(file->starts_with('/') ? *file : folder + *file);
    }
    start = end + 1;
  }
  return files;
}

std::vector<common::TNamedPath> RunInputs() {
  std::vector<common::TNamedPath> inputs;
  const auto add = [&](std::string option, std::string path) {
    if (!path.empty()) {
      inputs.push_back({std::move(option), std::move(path), false});
    }
  };
  char self[PATH_MAX];
  // readlink does not end its text with a NUL. A length that fills the whole buffer may be cut, so
  // that path is left out.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self);
  if (length > 0 && static_cast<size_t>(length) < sizeof self) {
    add("the program", std::string(self, static_cast<size_t>(length)));
  }
  if (const std::string library = LoadedBoardLibraryPath(); library != "unknown") {
    add("the board library", library);
  }
  add("TARNIX_RECORD_TARGET", Variable("TARNIX_RECORD_TARGET"));
  const std::string scenario = Variable("TARNIX_SIM_SCENARIO");
  add("TARNIX_SIM_SCENARIO", scenario);
  if (!scenario.empty()) {
    for (std::string& file : ReplayedFiles(scenario)) {
      add("the recording the scenario replays", std::move(file));
    }
  }
  return inputs;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty value reads as unset, so RunInputs' add skips it too.
  return value != nullptr ? value : "";
}

}  // namespace cli
