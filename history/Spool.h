// Where a run a lost server did not get waits: one SQLite file per server,
// so that a spooled run is only ever sent where it was meant to go.
#pragma once

#include <string>

namespace history {

// $XDG_STATE_HOME/fifo-depth/history-spool-HASH.sqlite (~/.local/state
// without XDG_STATE_HOME), HASH of the URL without its password.
std::string DefaultSpoolPath(const std::string& url);

}  // namespace history
