// `fifo-depth-history report --html FILE`: one self-contained page (no
// script, font or style from anywhere) with yield over time per lot, the
// failures per slot as a map of each station, the Pareto and a table per
// serial with its runs.
#pragma once

#include <string>

#include "Database.h"
#include "Queries.h"

namespace history {

std::string HistoryPage(TDatabase& db, const TFilter& filter);

}  // namespace history
