/*
 * Builds the HTML fragments the report puts around its plots: one verdict table for all boards,
 * then per board a table of its first wrong cycles and a section on its words per channel with the
 * data checks' findings. Each fragment takes the board's position to build element ids, so the
 * verdict rows link to the report's sections by board-position anchors. Text taken from the record
 * passes through HtmlText, and numbers go into right-aligned cells.
 */
#include "HtmlTables.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "BoardIdentity.h"
#include "BoardResult.h"
#include "DataChecks.h"
#include "HtmlParts.h"
#include "Joined.h"
#include "Markup.h"

namespace cli::html {

namespace {

std::string NumberCell(int64_t n) {
  return fmt::format(R"(<td class="number">{}</td>)", n);
}

// "FAIL (count, range)", "PASS", "STOPPED, right so far".
std::string VerdictWithKinds(const TBoardRecord& board, const TBoardResult& result) {
  // A stopped board shows only its verdict. Otherwise fault kinds are added, or, when there are
  // none, the names of the warnings with underscores shown as spaces.
  const std::string verdict = VerdictText(result);
  if (result.verdict == TVerdict::Stopped) {
    return verdict;
  }
  std::vector<std::string> kinds = FaultKinds(board);
  if (kinds.empty()) {
    for (const std::string_view warning : result.warnings) {
      std::string kind(warning);
      std::replace(kind.begin(), kind.end(), '_', ' ');
      kinds.push_back(kind);
    }
  }
  return kinds.empty() ? std::string(verdict)
                       : fmt::format(R"({} <span class="kinds">({})</span>)", verdict,
                                     common::Joined(kinds, ", "));
}

// Why a board could not be tested or did not answer; empty when neither.
std::string ErrorText(const TBoardRecord& board) {
  // Gathers the board's error text, the last data-fault message for a board that never answered,
  // and a nonzero name status shown as eight hex digits, joined with "; ".
  std::vector<std::string> parts;
  if (board.error && !board.error->empty()) {
    parts.push_back(*board.error);
  }
  if (NeverAnswered(board)) {
    parts.push_back(DataFaultMessages(board).back());
  }
  if (board.nameStatus != 0) {
    parts.push_back(fmt::format("BRD_GetNameA returned 0x{:08X}", board.nameStatus));
  }
  return common::Joined(parts, "; ");
}

}  // namespace

std::string VerdictText(const TBoardResult& result) {
  return result.verdict == TVerdict::Stopped ? "STOPPED, right so far"
                                             : std::string(Words(result.verdict).word);
}

std::string VerdictTable(const TRunRecord& run) {
  std::string html;
  const auto out = std::back_inserter(html);
  // The Error column only when a board has something to say in it.
  const bool errorColumn = std::any_of(run.boards.begin(), run.boards.end(),
                                       [](const TBoardRecord& b) { return !ErrorText(b).empty(); });
  // The Serial and Error header cells depend on the same conditions as the row cells below, which
  // keeps the columns aligned.
  fmt::format_to(out,
                 "<h2>Verdicts</h2>\n"
                 R"(<table class="verdicts" id="verdicts">)"
                 "\n<thead><tr>"
                 "<th>Board</th><th>Name</th>{}<th>Cycles</th><th>Wrong</th><th>Shortfalls</th>"
                 "<th>Excesses</th><th>Verdict</th>{}</tr></thead>\n<tbody>\n",
                 HasStation(run) ? "<th>Serial</th>" : "", errorColumn ? "<th>Error</th>" : "");
  for (size_t p = 0; p < run.boards.size(); ++p) {
    const TBoardRecord& board = run.boards[p];
    const TBoardResult result = BoardResult(run, board);
    // The Board cell shows the board's index, while the anchor and the ids use its position in the
    // run.
    fmt::format_to(
        out,
        R"(<tr class="board-row {}" id="row-{}"><td class="number"><a href="#board-{}">{}</a></td>)"
        R"(<td>{}</td>{}{}{}{}{}<td class="verdict">{}</td>{}</tr>)"
        "\n",
        Words(result.verdict).reportClass, p, p, board.index, common::HtmlText(board.name),
        HasStation(run) ? fmt::format(R"(<td class="serial">{}</td>)",
                                      common::HtmlText(board.serial.value_or("")))
                        : std::string(),
        NumberCell(board.cycles), NumberCell(board.wrongCount), NumberCell(board.shortfalls),
        NumberCell(board.excesses), VerdictWithKinds(board, result),
        errorColumn
            ? fmt::format(R"(<td class="error-text">{}</td>)", common::HtmlText(ErrorText(board)))
            : std::string());
  }
  html += "</tbody>\n</table>\n";
  return html;
}

std::string WrongCycleTable(size_t position, const TBoardRecord& board) {
  // Boards without wrong cycles get no table and no heading.
  if (board.wrongCount == 0) {
    return {};
  }
  // At most KeptWrongCycles rows, and fewer when fewer were recorded.
  const size_t shown = std::min(board.firstWrong.size(), KeptWrongCycles);
  std::string html = fmt::format(
      "<h3>First wrong cycles</h3>\n"
      R"(<table class="cycles" id="wrong-cycles-{}">)"
      "\n<thead><tr><th>Time (UTC)</th><th>Cycle</th><th>Count</th>"
      "<th>Expected</th><th>Kind</th></tr></thead>\n<tbody>\n",
      position);
  const auto out = std::back_inserter(html);
  for (size_t k = 0; k < shown; ++k) {
    const TWrongCycle& wrong = board.firstWrong[k];
    fmt::format_to(out,
                   R"(<tr><td class="mono">{}</td>{}{}{}<td>{}</td></tr>)"
                   "\n",
                   common::HtmlText(wrong.startUtc), NumberCell(wrong.cycle),
                   NumberCell(wrong.count), NumberCell(wrong.expected),
                   wrong.count < wrong.expected ? "shortfall" : "excess");
  }
  html += "</tbody>\n</table>\n";
  // wrongCount counts all wrong cycles, and only the ones not shown are mentioned: 12 wrong with
  // 10 shown gives "... and 2 more wrong cycles".
  const int64_t more = board.wrongCount - static_cast<int64_t>(shown);
  if (more > 0) {
    fmt::format_to(out,
                   R"(<p class="more">... and {} more wrong {}</p>)"
                   "\n",
                   more, more == 1 ? "cycle" : "cycles");
  }
  return html;
}

std::string DataSection(size_t position, const TBoardRecord& board) {
  const TBoardData& d = board.data;
  std::string html = "<h3>Words per channel, right-count cycles</h3>\n";
  const auto out = std::back_inserter(html);
  // Without right-count cycles there are no channels to tabulate, but the cycle-time line and the
  // lists below are still written.
  if (d.channels.empty()) {
    fmt::format_to(out,
                   R"(<p class="note" id="data-{}">no right-count cycles</p>)"
                   "\n",
                   position);
  } else {
    fmt::format_to(out,
                   R"(<table class="data" id="data-{}">)"
                   "\n<thead><tr><th>Channel</th><th>Min</th><th>Max</th>"
                   "<th>Still bits (15 to 0)</th><th>Longest repeat</th><th>Saturated</th>"
                   "<th>Range errors</th></tr></thead>\n<tbody>\n",
                   position);
    for (size_t c = 0; c < d.channels.size(); ++c) {
      const TChannelData& channel = d.channels[c];
      const uint16_t still = channel.StillBits();
      std::string bits;
      // Each bit gets a cell class. "stuck" means still while toggling is required. "warned" means
      // still, no toggling required, flagged in warnStill, and the channel has at least
      // max(minCycles, 1) samples. "still" is any other still bit, and "moved" a bit that changed.
      for (int bit = 15; bit >= 0; --bit) {
        const bool isStill = ((still >> bit) & 1) != 0;
        const bool required = ((d.requireToggling >> bit) & 1) != 0;
        const bool warned = d.requireToggling == 0 && ((d.warnStill >> bit) & 1) != 0 &&
                            channel.samples >= std::max<int64_t>(d.minCycles, 1);
        fmt::format_to(std::back_inserter(bits), R"(<span class="bit {}"></span>)",
                       isStill ? (required ? "stuck" : (warned ? "warned" : "still")) : "moved");
      }
      // With an explicit maxRepeats, a longer repeat is a fault. Without one, only passing
      // RecommendedMaxRepeats is flagged, as a warning.
      const bool frozen = d.maxRepeats && channel.longestRepeat > *d.maxRepeats;
      const bool repeats = !d.maxRepeats && channel.longestRepeat > RecommendedMaxRepeats;
      fmt::format_to(out,
                     R"(<tr class="channel-row">{}{}{}<td><span class="bits" data-still="{}" )"
                     R"(title="{}">{}</span> <span class="mono">{}</span></td>)"
                     R"(<td class="number{}">{}</td><td class="number{}">{}</td>)"
                     R"(<td class="number{}">{}</td></tr>)"
                     "\n",
                     NumberCell(static_cast<int64_t>(c)), NumberCell(channel.min),
                     NumberCell(channel.max), Hex16(still), Hex16(still), bits, Hex16(still),
                     frozen ? " bad" : (repeats ? " warned" : ""), channel.longestRepeat,
                     channel.saturated > 0 ? " warned" : "", channel.saturated,
                     channel.rangeErrors > 0 ? " bad" : "", channel.rangeErrors);
    }
    html += "</tbody>\n</table>\n";
  }
  // This line is always written, even for a board without channels.
  fmt::format_to(out,
                 R"(<p class="cycle-time" id="cycle-time-{}">Cycle time, start write to last )"
                 "read: maximum {} \u00B5s, 99th percentile {} \u00B5s, {}; range errors: {} "
                 "words</p>\n",
                 position, d.cycleTimes.MaxUs(), d.cycleTimes.P99Us(),
                 Cycles(d.cycleTimes.Cycles()), board.rangeErrors);
  const std::vector<std::string> faults = DataFaultMessages(board);
  if (!faults.empty()) {
    html += R"(<ul class="data-faults">)"
            "\n";
    for (const std::string& fault : faults) {
      fmt::format_to(out, "<li>{}</li>\n", common::HtmlText(fault));
    }
    html += "</ul>\n";
  }
  std::vector<std::string> notes = DataNotes(board);
  // The not-judged note goes ahead of the other data notes.
  if (const std::string note = NotJudgedNote(board); !note.empty()) {
    notes.insert(notes.begin(), note);
  }
  // Warnings come first, then notes. Each list's class also names its id, as in "warnings-3", and
  // an empty list writes nothing.
  for (const auto& [items, listClass] : {
           std::pair{WarningMessages(board), "warnings"},
           std::pair{notes,                  "notes"   }
  }) {
    if (items.empty()) {
      continue;
    }
    fmt::format_to(out,
                   R"(<ul class="{}" id="{}-{}">)"
                   "\n",
                   listClass, listClass, position);
    for (const std::string& item : items) {
      fmt::format_to(out, "<li>{}</li>\n", common::HtmlText(item));
    }
    html += "</ul>\n";
  }
  return html;
}

}  // namespace cli::html
