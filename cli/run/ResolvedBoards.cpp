/*
 * Turns the options' board ranges into a sorted list of single indices, checked against the
 * highest index the library reports. Each range is split at that index into a reported part and an
 * unreported part. Any unreported index is an error naming them; otherwise the joined reported
 * ranges are counted, bounded by MaxBoards and expanded index by index.
 */
#include "ResolvedBoards.h"

#include <algorithm>
#include <utility>

namespace cli {

namespace {

using std::to_string;

// Sorted, overlapping and touching ranges joined; in 64 bits, so that a
// range up to INT32_MAX can be followed by one more index.
std::vector<std::pair<int64_t, int64_t>> Joined(std::vector<std::pair<int64_t, int64_t>> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<int64_t, int64_t>> joined;
  for (const auto& range : ranges) {
    // Touching ranges join too: (0, 2) then (3, 5) gives (0, 5), since 3 <= 2 + 1.
    if (!joined.empty() && range.first <= joined.back().second + 1) {
      joined.back().second = std::max(joined.back().second, range.second);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

std::string Listed(const std::vector<std::pair<int64_t, int64_t>>& ranges) {
  std::string text;
  for (const auto& [first, last] : ranges) {
    // Ranges (0, 0) and (2, 5) read "0, 2 to 5".
    text += (text.empty() ? "" : ", ") + to_string(first);
    if (last > first) {
      text += " to " + to_string(last);
    }
  }
  return text;
}

}  // namespace

TResolvedBoards ResolveBoards(board::TBoardLibrary& library, const TOptions& options) {
  const int64_t highest = library.BRD_GetHighestBoardIndex();
  const std::string reports = highest < 0    ? "it reports no boards"
                              : highest == 0 ? "it reports board 0 only"
                                             : "it reports boards 0 to " + to_string(highest);
  std::vector<std::pair<int64_t, int64_t>> reported;
  std::vector<std::pair<int64_t, int64_t>> unreported;
  TResolvedBoards resolved;
  // Set before any error return, so it is kept even when an error comes back.
  resolved.highest = static_cast<int32_t>(highest);
  if (options.allBoards && highest >= 0) {
    reported.emplace_back(0, highest);
  }
  for (const TBoardRange& range : options.boards) {
    // A range straddling highest is split: with highest 3, range 2 to 5 gives reported (2, 3) and
    // unreported (4, 5).
    if (range.first <= highest) {
      reported.emplace_back(range.first, std::min<int64_t>(range.last, highest));
    }
    if (range.last > highest) {
      unreported.emplace_back(std::max<int64_t>(range.first, highest + 1), range.last);
    }
  }
  unreported = Joined(unreported);
  // Unreported boards fail the run before anything is counted; the example gives "boards 4 to 5
  // are not reported by the library (it reports boards 0 to 3)".
  if (!unreported.empty()) {
    // Singular wording only for one single index; one range of several indices reads as plural.
    const bool one = unreported.size() == 1 && unreported[0].first == unreported[0].second;
    resolved.error = std::string(one ? "board " : "boards ") + Listed(unreported) +
                     (one ? " is" : " are") + " not reported by the library (" + reports + ")";
    return resolved;
  }
  reported = Joined(reported);
  int64_t count = 0;
  for (const auto& [first, last] : reported) {
    // The joined ranges share no index, so each board is counted once.
    count += last - first + 1;
  }
  if (count == 0) {
    resolved.error = "no boards to test (" + reports + ")";
  } else if (count > MaxBoards) {
    resolved.error = "too many boards: " + to_string(count) + " (at most " + to_string(MaxBoards) +
                     " in one run)";
  }
  if (resolved.error) {
    return resolved;
  }
  // The joined ranges are sorted and disjoint, so the boards come out ascending without repeats.
  for (const auto& [first, last] : reported) {
    for (int64_t board = first; board <= last; ++board) {
      resolved.boards.push_back(static_cast<int32_t>(board));
    }
  }
  return resolved;
}

}  // namespace cli
