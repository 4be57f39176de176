#include "HistoryPage.h"

#include <fmt/core.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "Markup.h"

namespace history {

namespace {

using common::HtmlText;

constexpr const char* Style = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; }
td.number { text-align: right; }
.PASS { background: #d9f2d9; } .FAIL, .ERROR { background: #f7d4d4; }
.STOPPED, .KILLED, .RUNNING, .WARN { background: #f7ecd0; }
.station-map td { width: 4.5em; height: 3em; text-align: center; }
.station-map td.suspect { outline: 3px solid #b00; }
.bar { fill: #3a6ea5; } .line { fill: none; stroke: #3a6ea5; stroke-width: 2; }
)";

std::string Percent(double ratio) {
  return fmt::format("{:.1f} %", ratio * 100);
}

// One polyline per lot, days on x, yield on y.
std::string YieldPlot(const std::vector<TYieldPoint>& points) {
  std::set<std::string> days;
  for (const TYieldPoint& p : points) {
    days.insert(p.day);
  }
  const std::vector<std::string> order(days.begin(), days.end());
  constexpr int Width = 600;
  constexpr int Height = 200;
  const auto x = [&](const std::string& day) {
    const auto at = std::find(order.begin(), order.end(), day) - order.begin();
    return order.size() < 2
               ? Width / 2
               : 40 + static_cast<int>(at) * (Width - 60) / static_cast<int>(order.size() - 1);
  };
  std::string svg = fmt::format(
      R"(<svg class="yield-plot" xmlns="http://www.w3.org/2000/svg" width="{}" height="{}" role="img">)"
      "\n",
      Width, Height + 30);
  std::map<std::string, std::string> lines;
  for (const TYieldPoint& p : points) {
    const double yield =
        p.boards > 0 ? static_cast<double>(p.passed) / static_cast<double>(p.boards) : 0;
    fmt::format_to(std::back_inserter(lines[p.lot]), "{}{},{}", lines[p.lot].empty() ? "" : " ",
                   x(p.day), 10 + static_cast<int>((1 - yield) * (Height - 20)));
  }
  for (const auto& [lot, coordinates] : lines) {
    fmt::format_to(
        std::back_inserter(svg),
        R"(<polyline class="line" data-lot="{}" points="{}"><title>lot {}</title></polyline>)"
        "\n",
        common::HtmlText(lot), coordinates, common::HtmlText(lot));
  }
  for (const std::string& day : order) {
    fmt::format_to(std::back_inserter(svg),
                   R"(<text x="{}" y="{}" font-size="10">{}</text>)"
                   "\n",
                   x(day) - 25, Height + 20, common::HtmlText(day));
  }
  return svg + "</svg>\n";
}

std::string Row(const std::vector<std::string>& cells) {
  std::string row = "<tr>";
  for (const std::string& cell : cells) {
    row += cell;
  }
  return row + "</tr>\n";
}

std::string Cell(const std::string& text) {
  return "<td>" + common::HtmlText(text) + "</td>";
}
std::string NumberCell(int64_t n) {
  return fmt::format(R"(<td class="number">{}</td>)", n);
}

}  // namespace

std::string HistoryPage(TDatabase& db, const TFilter& filter) {
  std::string html = fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<title>FIFO depth history</title>\n<style>{}</style>\n</head>\n<body>\n"
      "<h1>FIFO depth history</h1>\n",
      Style);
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
  html += "<h2>Failures per slot</h2>\n";
  std::map<std::string, std::vector<TSlotCount>> stations;
  for (const TSlotCount& slot : pareto.slots) {
    stations[slot.station].push_back(slot);
  }
  for (auto& [station, slots] : stations) {
    std::sort(slots.begin(), slots.end(),
              [](const TSlotCount& a, const TSlotCount& b) { return a.slot < b.slot; });
    fmt::format_to(out,
                   R"(<h3>{}</h3>)"
                   "\n"
                   R"(<table class="station-map" data-station="{}"><tr>)",
                   common::HtmlText(station), common::HtmlText(station));
    for (size_t i = 0; i < slots.size(); ++i) {
      if (i > 0 && i % 8 == 0) {
        html += "</tr><tr>";
      }
      fmt::format_to(out,
                     R"(<td class="slot{}" data-slot="{}">slot {}<br/>{} failed, {} serials</td>)",
                     slots[i].Suspect() ? " suspect" : "", slots[i].slot, slots[i].slot,
                     slots[i].failures, slots[i].serials);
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
  for (const TBoardLine& board : Boards(db, filter)) {
    fmt::format_to(out,
                   R"(<section class="serial" data-serial="{}">)"
                   "\n<h3>{} \u2014 {}</h3>\n"
                   R"(<table class="runs">)"
                   "\n<thead><tr><th>Start (UTC)</th><th>Station</th><th>Slot</th>"
                   "<th>Verdict</th><th>Faults</th></tr></thead>\n<tbody>\n",
                   common::HtmlText(board.serial), common::HtmlText(board.serial),
                   common::HtmlText(board.lastVerdict));
    for (const TBoardRunLine& run : BoardRuns(db, board.serial, filter)) {
      std::string faults;
      for (const std::string& f : run.faults) {
        faults += (faults.empty() ? "" : ", ") + f;
      }
      html += Row({Cell(run.startUtc), Cell(run.station), NumberCell(run.slot),
                   fmt::format(R"(<td class="{}">{}</td>)", common::HtmlText(run.verdict),
                               common::HtmlText(run.verdict)),
                   Cell(faults)});
    }
    html += "</tbody>\n</table>\n</section>\n";
  }
  return html + "</body>\n</html>\n";
}

}  // namespace history
