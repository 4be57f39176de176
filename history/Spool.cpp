/*
 * Names the local SQLite spool file for one server from a hash of its URL with the password
 * removed, and places it under the user's state directory.
 */
#include "Spool.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Database.h"

namespace history {

std::string DefaultSpoolPath(const std::string& url) {
  // FNV-1a: a stable name for the server, not a secret.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : UrlWithoutPassword(url)) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  char name[64];
  std::snprintf(name, sizeof name, "history-spool-%016llx.sqlite",
                static_cast<unsigned long long>(hash));
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // An empty XDG_STATE_HOME counts as unset; if HOME is also unset, the base becomes
  // /.local/state.
  const std::string base = state != nullptr && *state != '\0'
                               ? std::string(state)
                               : std::string(home != nullptr ? home : "") + "/.local/state";
  return base + "/fifo-depth/" + name;
}

}  // namespace history
