#include "LibraryCheck.h"

#include "QuotedName.h"
#include "ShellQuoted.h"

namespace cli {

std::optional<std::string> LibraryError(const board::TLibraryInfo& info,
                                        const std::string& expected,
                                        const std::string& stationLine) {
  const std::string library = "board library " + common::QuotedName(info.path);
  // The library's own words, escaped whole: a newline in them could forge a line.
  if (info.setupError) {
    return library + " is not set up: " + acquisition::TerminalSafe(*info.setupError);
  }
  // A recording counts as what it records, but for the maker's library: a
  // recording of that is a kind of its own, never the maker's library.
  // `recording` asks for a recording library of either.
  const bool recording = info.kind == "recording" && !info.targetKind.empty();
  const bool makers = recording && info.targetKind == "maker";
  const std::string kind = recording && !makers ? info.targetKind : info.kind;
  const bool wanted = expected == "recording" ? info.kind == "recording" : kind == expected;
  if (!expected.empty() && !wanted) {
    const std::string what = makers            ? "a recording of the board maker's"
                             : kind == "maker" ? "the board maker's"
                                               : acquisition::TerminalSafe(kind);
    const std::string refusal = library + " is " + what + ", not " +
                                (expected == "maker"       ? "the board maker's"
                                 : expected == "recording" ? "a recording"
                                                           : expected);
    return stationLine.empty()
               ? refusal + " (--expect-library=" + expected + ")"
               : stationLine + ": " + refusal + " (expect-library = \"" + expected + "\")";
  }
  return std::nullopt;
}

}  // namespace cli
