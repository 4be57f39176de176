/*
 * Checks a board library's description before it is used: a setup error, or a kind other than the
 * expected one, becomes a single message that names the library; otherwise nothing is returned.
 */
#include "LibraryCheck.h"

#include "QuotedName.h"

namespace cli {

std::optional<std::string> LibraryError(const board::TLibraryInfo& info,
                                        const std::string& expected,
                                        const std::string& stationLine) {
  const std::string library = "board library " + common::QuotedName(info.path);
  if (info.setupError) {
    return library + " is not set up: " + *info.setupError;
  }
  // A "recording" whose targetKind is not empty is compared as that kind: targetKind "maker"
  // against expected "maker" gives no error.
  const std::string& kind =
      info.kind == "recording" && !info.targetKind.empty() ? info.targetKind : info.kind;
  if (!expected.empty() && kind != expected) {
    const std::string refusal = library + " is " + (kind == "maker" ? "the board maker's" : kind) +
                                ", not " + (expected == "maker" ? "the board maker's" : expected);
    return stationLine.empty()
               ? refusal + " (--expect-library=" + expected + ")"
               : stationLine + ": " + refusal + " (expect-library = \"" + expected + "\")";
  }
  return std::nullopt;
}

}  // namespace cli
