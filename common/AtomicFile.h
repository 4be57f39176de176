// Whole files that are never seen half-written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

// Writes text to a temporary file beside path, flushes it to disk, then
// renames it over path. Nothing on success; otherwise why it failed, naming
// the path, and path is left as it was.
std::optional<std::string> WriteFileAtomically(const std::string& path, std::string_view text);

// A whole file made in two steps: at the start of a run its temporary file
// beside path, holding a first text, which proves the folder takes the name
// and has room for that much; at the end the final text over it, then the
// rename. Until then path is left as it was; the temporary file is removed
// unless the file was finished.
class TPendingFile {
 public:
  TPendingFile() = default;
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  // Nothing, or why not (naming path). With room beyond the text's size,
  // the text is followed by blanks up to room bytes: the final text, up to
  // that size, then goes into blocks the file already holds.
  std::optional<std::string> Start(const std::string& path, std::string_view text, size_t room = 0);
  // Replaces the text, syncs it and renames it over path.
  std::optional<std::string> Finish(std::string_view text);
  bool Started() const { return fd_ >= 0; }

 private:
  void Discard();

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
};

// Removes the temporary files beside path that a run of this program left
// when it was killed: those whose process is gone. Others' files are left.
void RemoveLeftTemporaries(const std::string& path);

}  // namespace common
