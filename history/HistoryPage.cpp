/*
 * Builds the whole report page from the store as one HTML string. HistoryPage runs the queries of
 * Queries.h with the same filter, in page order: lots, yield per day, failures per slot, Pareto,
 * then every board with its runs. Each section's markup is appended to one string. The helpers
 * here turn query results into cells, rows, an inline SVG plot and file links; text from the store
 * is escaped with HtmlText where it is written. The stylesheet is embedded, and a run's verdict
 * text doubles as its cell's CSS class, so Style alone colours the verdicts.
 */
#include "HistoryPage.h"

#include <fmt/core.h>

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "Markup.h"

namespace history {

namespace {

using common::HtmlText;

// The verdict classes (.PASS, .FAIL and the others) match verdict strings that HistoryPage writes
// as the class of a table cell. .suspect outlines a slot cell, and .line keeps each polyline
// unfilled so that only its stroke shows.
constexpr const char* Style = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; }
td.number { text-align: right; }
.PASS { background: #d9f2d9; } .FAIL, .ERROR { background: #f7d4d4; }
.STOPPED, .KILLED, .RUNNING, .WARN { background: #f7ecd0; }
.UNTESTED { background: #e4e4e4; }
.station-map td { width: 4.5em; height: 3em; text-align: center; }
.station-map td.suspect { outline: 3px solid #b00; }
.line { fill: none; stroke-width: 2; }
)";

// A ratio from 0 to 1 becomes a percentage with one decimal, e.g. 0.8756 gives "87.6 %".
std::string Percent(double ratio) {
  return fmt::format("{:.1f} %", ratio * 100);
}

// Lots told apart by colour as well as by the legend's name.
constexpr const char* Colours[] = {"#3a6ea5", "#c0504d", "#9bbb59", "#8064a2",
                                   "#f79646", "#4bacc6", "#7f6000", "#d46fb0"};

// One line per lot, days on x, yield on y, each day's value a point (so
// one day shows), with axes, the days under them and a legend.
std::string YieldPlot(const std::vector<TYieldPoint>& points) {
  // Both maps are sorted: the days give the x order, and the lots give each lot a fixed colour and
  // legend row.
  std::set<std::string> days;
  std::map<std::string, size_t> lotIndex;
  for (const TYieldPoint& p : points) {
    days.insert(p.day);
    lotIndex.emplace(p.lot, 0);
  }
  // Indices are assigned after every lot is inserted, so they follow the sorted lot names, not the
  // order in which the lots first appear: lots "B" then "A" get A→0 and B→1.
  size_t next = 0;
  for (auto& [lot, index] : lotIndex) {
    index = next++;
  }
  const std::vector<std::string> order(days.begin(), days.end());
  // The plot area runs from y 10 to 210, and the legend starts at 255 with one 18-pixel row per
  // lot; three lots give a height of 255 + 54 + 10 = 319.
  constexpr int Left = 50;
  constexpr int Right = 50;  // room for the last day's label
  constexpr int Top = 10;
  constexpr int Plot = 200;
  constexpr int Width = 700;
  const int legendTop = Top + Plot + 45;
  const int height = legendTop + 18 * static_cast<int>(lotIndex.size()) + 10;
  // A day's index in the sorted days is spread evenly over the 600 pixels between the margins:
  // with 4 days, the third sits at 50 + 2 * 600 / 3 = 450. A single day sits in the middle, at
  // 350.
  const auto x = [&](const std::string& day) {
    const auto at = std::find(order.begin(), order.end(), day) - order.begin();
    return order.size() < 2 ? Left + (Width - Left - Right) / 2
                            : Left + static_cast<int>(at) * (Width - Left - Right) /
                                         static_cast<int>(order.size() - 1);
  };
  // Yield 1 is drawn at the top (10) and yield 0 at the bottom (210); a yield of 0.75 gives 10 +
  // 50 = 60.
  const auto y = [&](double yield) { return Top + static_cast<int>((1 - yield) * Plot); };
  std::string svg = fmt::format(
      R"(<svg class="yield-plot" xmlns="http://www.w3.org/2000/svg" width="{}" height="{}" role="img">)"
      "\n<title>Yield per lot and day</title>\n"
      R"(<line class="axis" data-axis="x" x1="{}" y1="{}" x2="{}" y2="{}" stroke="#444"/>)"
      "\n"
      R"(<line class="axis" data-axis="y" x1="{}" y1="{}" x2="{}" y2="{}" stroke="#444"/>)"
      "\n",
      Width, height, Left, Top + Plot, Width - Right + 10, Top + Plot, Left, Top, Left, Top + Plot);
  // Grid lines and labels at 0, 25, 50, 75 and 100 %, with the labels right-aligned just left of
  // the y axis.
  for (int percent = 0; percent <= 100; percent += 25) {
    const int at = y(percent / 100.0);
    fmt::format_to(std::back_inserter(svg),
                   R"(<line x1="{}" y1="{}" x2="{}" y2="{}" stroke="#ddd"/>)"
                   R"(<text x="{}" y="{}" font-size="11" text-anchor="end">{} %</text>)"
                   "\n",
                   Left, at, Width - Right + 10, at, Left - 4, at + 4, percent);
  }
  // At most about 12 day labels, whatever the span: every n-th and the last.
  const size_t every = std::max<size_t>(1, (order.size() + 11) / 12);
  for (size_t i = 0; i < order.size(); ++i) {
    // With 30 days, every is (30 + 11) / 12 = 3, so days 0, 3, …, 27 are labelled, and day 29 as
    // the last.
    if (i % every == 0 || i + 1 == order.size()) {
      fmt::format_to(
          std::back_inserter(svg),
          R"(<text class="day" x="{}" y="{}" font-size="11" text-anchor="middle">{}</text>)"
          "\n",
          x(order[i]), Top + Plot + 16, common::HtmlText(order[i]));
    }
  }
  // Each lot's polyline points collect in the order of points. The circles go to a separate
  // string, so that they are written after every line and drawn over them.
  std::map<std::string, std::string> lines;
  std::string marks;
  for (const TYieldPoint& p : points) {
    // A point with no boards is drawn at 0 % instead of dividing by zero.
    const double yield =
        p.boards > 0 ? static_cast<double>(p.passed) / static_cast<double>(p.boards) : 0;
    // The points are space-separated "x,y" pairs. YieldByDay returns rows ordered by lot and then
    // day, so each polyline runs left to right.
    fmt::format_to(std::back_inserter(lines[p.lot]), "{}{},{}", lines[p.lot].empty() ? "" : " ",
                   x(p.day), y(yield));
    fmt::format_to(std::back_inserter(marks),
                   R"(<circle class="point" data-lot="{}" cx="{}" cy="{}" r="4" fill="{}">)"
                   R"(<title>lot {}, {}: {} of {} passed</title></circle>)"
                   "\n",
                   common::HtmlText(p.lot), x(p.day), y(yield), Colours[lotIndex[p.lot] % 8],
                   common::HtmlText(p.lot), common::HtmlText(p.day), p.passed, p.boards);
  }
  for (const auto& [lot, coordinates] : lines) {
    fmt::format_to(std::back_inserter(svg),
                   R"(<polyline class="line" data-lot="{}" points="{}" stroke="{}">)"
                   R"(<title>lot {}</title></polyline>)"
                   "\n",
                   common::HtmlText(lot), coordinates, Colours[lotIndex[lot] % 8],
                   common::HtmlText(lot));
  }
  svg += marks;
  // One legend row per lot, in lot-name order, 18 pixels apart starting at legendTop; this matches
  // the height reserved above.
  for (const auto& [lot, index] : lotIndex) {
    const int at = legendTop + 18 * static_cast<int>(index);
    fmt::format_to(std::back_inserter(svg),
                   R"(<g class="legend" data-lot="{}"><rect x="{}" y="{}" width="12" height="12")"
                   R"( fill="{}"/><text x="{}" y="{}" font-size="12">lot {}</text></g>)"
                   "\n",
                   common::HtmlText(lot), Left, at, Colours[index % 8], Left + 18, at + 11,
                   common::HtmlText(lot));
  }
  return svg + "</svg>\n";
}

// A link to a file where the page is written, if the file is there.
std::string FileLink(const std::string& path, const std::string& text) {
  // Existence is checked when the page is built. An empty path or a failed stat gives the plain
  // escaped text with no link.
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    return common::HtmlText(text);
  }
  return fmt::format(R"(<a href="file://{}">{}</a>)", HtmlText(path), HtmlText(text));
}

// The cells are already markup and are joined unescaped: every cell must come from Cell,
// NumberCell or text escaped by the caller.
std::string Row(const std::vector<std::string>& cells) {
  std::string row = "<tr>";
  for (const std::string& cell : cells) {
    row += cell;
  }
  return row + "</tr>\n";
}

// The only place plain text becomes a cell, so escaping happens here.
std::string Cell(const std::string& text) {
  return "<td>" + common::HtmlText(text) + "</td>";
}
std::string NumberCell(int64_t n) {
  return fmt::format(R"(<td class="number">{}</td>)", n);
}

}  // namespace

// Every section uses the same filter. The page needs the board queries once per serial, so a store
// with many boards costs as many statements.
std::string HistoryPage(TDatabase& db, const TFilter& filter) {
  std::string html = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<title>FIFO depth history</title>\n<style>{}</style>\n</head>\n<body>\n"
      "<h1>FIFO depth history</h1>\n",
      Style);
  // out appends to html itself, so format_to through out and html += write into the same string in
  // the order they run.
  const auto out = std::back_inserter(html);

  html += "<h2>Yield per lot</h2>\n";
  html += R"(<table class="lots" id="lots">)"
          "\n<thead><tr><th>Lot</th><th>Boards</th><th>Ever failed</th><th>Yield</th>"
          "<th>First-run yield</th></tr></thead>\n<tbody>\n";
  for (const TLotLine& lot : Lots(db, filter)) {
    html += Row({Cell(lot.lot), NumberCell(lot.boards), NumberCell(lot.everFailed),
                 Cell(Percent(lot.Yield())), Cell(Percent(lot.FirstRunYield()))});
  }
  html += "</tbody>\n</table>\n<h2>Yield over time</h2>\n" + YieldPlot(YieldByDay(db, filter));

  const TPareto pareto = Pareto(db, filter);
  html +=
      "<h2>Failures per slot</h2>\n<p>Every slot each station ran a board in: its failed "
      "runs / runs; outlined, a slot that failed 3 or more different serials.</p>\n";
  // Slot rates are grouped per station. The map sorts the stations, and the slots keep SlotRates'
  // order by slot.
  std::map<std::string, std::vector<TSlotRate>> stations;
  for (const TSlotRate& slot : SlotRates(db, filter)) {
    stations[slot.failed.station].push_back(slot);
  }
  for (const auto& [station, slots] : stations) {
    fmt::format_to(out,
                   R"(<h3>{}</h3>)"
                   "\n"
                   R"(<table class="station-map" data-station="{}"><tr>)",
                   common::HtmlText(station), common::HtmlText(station));
    for (size_t i = 0; i < slots.size(); ++i) {
      // Eight cells to a table row: the ninth slot (i = 8) opens a new row.
      if (i > 0 && i % 8 == 0) {
        html += "</tr><tr>";
      }
      const TSlotRate& s = slots[i];
      // Red in proportion to the rate: a glance finds the bad slots.
      const int shade = 255 - static_cast<int>(s.Rate() * 120);
      fmt::format_to(out,
                     R"(<td class="slot{}" data-slot="{}" data-rate="{:.3f}")"
                     R"x( style="background: rgb(255,{},{})">slot {}<br/>{} of {} runs failed)x"
                     R"(<br/>{}<br/>{} serials</td>)",
                     s.failed.Suspect() ? " suspect" : "", s.failed.slot, s.Rate(), shade, shade,
                     s.failed.slot, s.failed.failures, s.runs, Percent(s.Rate()), s.failed.serials);
    }
    html += "</tr></table>\n";
  }

  html += "<h2>Pareto</h2>\n";
  html += R"(<table class="pareto" id="pareto-kinds">)"
          "\n<thead><tr><th>Fault kind</th><th>Failures</th></tr></thead>\n<tbody>\n";
  for (const TCount& kind : pareto.kinds) {
    html += Row({Cell(kind.name), NumberCell(kind.failures)});
  }
  html += "</tbody>\n</table>\n";
  html += R"(<table class="pareto" id="pareto-stations">)"
          "\n<thead><tr><th>Station</th><th>Failures</th></tr></thead>\n<tbody>\n";
  for (const TCount& station : pareto.stations) {
    html += Row({Cell(station.name), NumberCell(station.failures)});
  }
  html += "</tbody>\n</table>\n";

  html += "<h2>Boards</h2>\n";
  // Each board gets its own section, headed by its serial and last verdict, with one table row per
  // run.
  for (const TBoardLine& board : Boards(db, filter)) {
    fmt::format_to(out,
                   R"(<section class="serial" data-serial="{}">)"
                   "\n<h3>{} \u2014 {}</h3>\n"
                   R"(<table class="runs">)"
                   "\n<thead><tr><th>Start (UTC)</th><th>Station</th><th>Slot</th>"
                   "<th>Verdict</th><th>Faults</th><th>Records</th></tr></thead>\n<tbody>\n",
                   common::HtmlText(board.serial), common::HtmlText(board.serial),
                   common::HtmlText(board.lastVerdict));
    for (const TBoardRunLine& run : BoardRuns(db, board.serial, filter)) {
      std::string faults;
      for (const std::string& f : run.faults) {
        // The faults are joined with ", " in the sorted order that Split returned.
        faults += (faults.empty() ? "" : ", ") + f;
      }
      // The report link comes first, then the replays numbered from 1 in the order BoardRuns gives
      // them (by path). A missing file shows as plain text.
      std::string records = FileLink(run.reportPath, "report");
      for (size_t i = 0; i < run.faultReplays.size(); ++i) {
        records += " " + FileLink(run.faultReplays[i], fmt::format("replay {}", i + 1));
      }
      // The verdict is both the class and the text of its cell, so Style colours the cell. An
      // empty verdict gives an empty class and no colour.
      html += Row({Cell(run.startUtc), Cell(run.station), NumberCell(run.slot),
                   fmt::format(R"(<td class="{}">{}</td>)", common::HtmlText(run.verdict),
                               common::HtmlText(run.verdict)),
                   Cell(faults), "<td class=\"records\">" + records + "</td>"});
    }
    html += "</tbody>\n</table>\n</section>\n";
  }
  return html + "</body>\n</html>\n";
}

}  // namespace history
