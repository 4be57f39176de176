// The report's SVG plots of a board: wrong cycles over the run, the
// histogram of count minus expected, the volts of every channel.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "HtmlParts.h"

namespace cli::html {

// A span in the unit that reads best: 0.5 s, 64 s, 17 min, 34 h, 12 d.
std::string HumanSeconds(double seconds);

// Where a plot's data goes inside its SVG, in user units.
struct TArea {
  double left;
  double width;
};

class TPlotWriter {
 public:
  TPlotWriter(double bucketSeconds, double lastSeconds, size_t usedBuckets)
      : bucketSeconds_(bucketSeconds), lastSeconds_(lastSeconds), usedBuckets_(usedBuckets) {}

  std::string Timeline(size_t position, const TBoardState* state) const;
  std::string Histogram(size_t position, const TBoardState* state) const;
  // One strip per channel; more than four channels go in two columns.
  std::string Volts(size_t position, const TBoardState* state) const;

 private:
  double Span() const { return static_cast<double>(usedBuckets_) * bucketSeconds_; }
  double X(size_t bucket, TArea area) const {
    return area.left + area.width * static_cast<double>(bucket) / static_cast<double>(usedBuckets_);
  }

  std::string SvgOpen(const std::string& kind, size_t position, double height,
                      const std::string& label) const;
  // Ticks at round times under a plot whose frame ends at y.
  std::string TimeAxis(double y, TArea area) const;
  std::string Channel(size_t c, const std::vector<TVoltsBucket>& series, double top, double strip,
                      double labelLeft, TArea area) const;

  double bucketSeconds_;
  double lastSeconds_;
  size_t usedBuckets_;
};

}  // namespace cli::html
