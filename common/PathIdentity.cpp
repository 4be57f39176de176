/*
 * Detects when two paths given to a run name one file and at least one of them is a record it
 * writes. Each path gets an identity: device and inode when the file exists, plus a resolved real
 * path. For a file not made yet, that path comes from following symbolic links by hand and
 * resolving the folder. SamePathError compares every pair and returns a message for the first
 * clash, or nothing.
 */
#include "PathIdentity.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "QuotedName.h"

namespace common {

namespace {

struct TIdentity {
  std::string resolved;  // the real path, or empty when it cannot be told
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;

  // Device and inode decide when both files exist. Otherwise the resolved paths decide, so a file
  // not yet created still matches another path to it through a different folder or a dangling
  // link.
  bool SameFileAs(const TIdentity& other) const {
    if (exists && other.exists) {
      return device == other.device && inode == other.inode;
    }
    return !resolved.empty() && resolved == other.resolved;
  }
};

std::optional<std::string> RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) {
    return std::nullopt;
  }
  return std::string(buffer);
}

// A file not made yet is named by its real folder and its own name; a
// symbolic link that leads nowhere yet by where it leads.
TIdentity IdentityOf(const std::string& path) {
  TIdentity identity;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
  }
  if (const auto real = RealPath(path)) {
    identity.resolved = *real;
    return identity;
  }
  std::string target = path;
  // At most 40 links are followed, so a loop of links ends. A relative link is taken against the
  // folder of the link itself.
  for (int hops = 0; hops < 40 && lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
       ++hops) {
    std::string link(PATH_MAX, '\0');
    const ssize_t n = readlink(target.c_str(), link.data(), link.size());
    if (n <= 0) {
      break;
    }
    link.resize(static_cast<size_t>(n));
    const size_t slash = target.rfind('/');
    target = link.starts_with('/') || slash == std::string::npos
                 ? link
                 : target.substr(0, slash + 1) + link;
  }
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // An empty name, "." or ".." does not name a file in the folder, so such a path keeps no
  // resolved path.
  if (const auto real = RealPath(folder); real && !name.empty() && name != "." && name != "..") {
    // The root folder would otherwise give "//name": "/" and "x" give "/x".
    identity.resolved = (*real == "/" ? "" : *real) + "/" + name;
  }
  return identity;
}

}  // namespace

std::optional<std::string> SamePathError(const std::vector<TNamedPath>& paths) {
  std::vector<TIdentity> identities;
  identities.reserve(paths.size());
  for (const TNamedPath& named : paths) {
    // An empty path gets an empty identity, which matches nothing because it neither exists nor
    // has a resolved path.
    identities.push_back(named.path.empty() ? TIdentity{} : IdentityOf(named.path));
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    for (size_t k = i + 1; k < paths.size(); ++k) {
      // Empty paths are options not given. Two inputs may share a file, since neither is written.
      if (paths[i].path.empty() || paths[k].path.empty() ||
          (!paths[i].written && !paths[k].written)) {
        continue;
      }
      if (paths[i].path == paths[k].path || identities[i].SameFileAs(identities[k])) {
        // A record and an input on one file: the record's option is named first, with the input's
        // own spelling added when it differs.
        if (!paths[i].written || !paths[k].written) {
          const TNamedPath& record = paths[i].written ? paths[i] : paths[k];
          const TNamedPath& input = paths[i].written ? paths[k] : paths[i];
          std::string message =
              record.option + " names " + input.option + ", " + QuotedName(record.path);
          if (input.path != record.path) {
            message += " (" + QuotedName(input.path) + ")";
          }
          return message + ": a record never replaces a file the run reads";
        }
        // Both are records written by the run.
        std::string message = paths[i].option + " and " + paths[k].option + " name one file, " +
                              QuotedName(paths[i].path);
        if (paths[k].path != paths[i].path) {
          message += " and " + QuotedName(paths[k].path);
        }
        return message + ": each record needs a file of its own";
      }
    }
  }
  return std::nullopt;
}

}  // namespace common
