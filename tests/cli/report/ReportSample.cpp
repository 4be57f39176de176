// Writes the JUnit file or the HTML report of a made-up run, for the tests
// that read them with a real JUnit consumer and a real browser, and for the
// picture in the documentation.
//
//   report_sample junit|html|showcase FILE
//
// junit and html: three boards (one right, one with wrong counts and a name
// full of markup and bytes XML forbids, one that could not be tested).
// showcase: four boards over three hours, one with a few wrong cycles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "Clock.h"
#include "HtmlReport.h"
#include "JunitReport.h"
#include "LineFormat.h"
#include "RunRecord.h"
#include "RunRecordBuilder.h"

namespace {

constexpr uint32_t Range1 = 1u << 16;  // ±5V: 16000 counts are 5 V
constexpr uint32_t Depth = 16;
constexpr int64_t StartUtcNs = support::TRunRecordBuilder::StartUtcNs;

uint32_t Word(double volts) {
  const double counts = std::round(std::clamp(volts, -5.0, 5.0) / 5.0 * 16000);
  return Range1 | static_cast<uint16_t>(static_cast<int16_t>(counts));
}

// Deterministic noise, so the picture is the same on every run.
double Noise(uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
}

cli::TRunRecord Settings() {
  return support::TRunRecordBuilder()
      .Library("/usr/lib/x86_64-linux-gnu/libtarnix.so")
      .Host("burn-in-station-3")
      .EndReason("duration")
      .Build();
}

using support::Board;

// Feeds the report and the record one cycle; the words follow each channel's signal.
struct TSimulation {
  cli::TRunRecord run = Settings();
  cli::THtmlReport report;
  uint64_t noise = 12345;

  explicit TSimulation(size_t boards) : report(boards) {}

  void Cycle(size_t position, double seconds, uint32_t count) {
    cli::TBoardRecord& board = run.boards[position];
    std::vector<uint32_t> words;
    for (uint32_t c = 0; c < std::min<uint32_t>(count, 32); ++c) {
      const double base = -4.0 + 0.5 * c;
      const double drift = 0.15 * std::sin(seconds / (900.0 + 150 * c) + position);
      words.push_back(Word(base + drift + 0.1 * Noise(noise)));
    }
    report.AddCycle(position, seconds, count, Depth, words);
    board.cycles += 1;
    board.seconds += 0.0021;
    if (count == Depth) {
      return;
    }
    board.wrongCount += 1;
    (count < Depth ? board.shortfalls : board.excesses) += 1;
    if (board.firstWrong.size() < cli::KeptWrongCycles) {
      cli::TWrongCycle wrong;
      wrong.cycle = board.cycles;
      wrong.secondsSinceStart = seconds;
      wrong.startUtc = cli::UtcText(StartUtcNs + std::llround(seconds * 1e9));
      wrong.count = count;
      wrong.expected = Depth;
      wrong.lines.push_back(acquisition::WrongCountLine(count, Depth));
      for (size_t k = 0; k < words.size(); ++k) {
        wrong.lines.push_back(acquisition::SampleLine(static_cast<int32_t>(k), words[k], U'.'));
      }
      board.firstWrong.push_back(wrong);
    }
  }
};

void Fixed(TSimulation& sim) {
  sim.run.boards.push_back(Board(0, "Rack A slot 1"));
  // Markup that must stay text, C0 controls, an escape sequence and a stray byte.
  sim.run.boards.push_back(Board(
      3, std::string("slot <b id=\"injected\">3</b> & \"B\" 'q' \x01\x1B[31m\xFF") + '\0' + "end"));
  sim.run.boards.push_back(Board(5, "Rack A slot 6"));
  sim.run.boards[2].error = "BRD_Reset failed: <busy> & \x02 gone";
  for (int k = 0; k < 1000; ++k) {
    const double seconds = k * 0.1;
    sim.Cycle(0, seconds, Depth);
    sim.Cycle(1, seconds, k % 140 == 7 ? (k % 280 == 7 ? 13 : 19) : Depth);
  }
  sim.run.durationSeconds = 100.0;
  sim.run.endUtc = "2026-12-16T05:38:00.123Z";
  sim.run.endReason = cli::TEndReason::Cycles;
}

void Showcase(TSimulation& sim) {
  sim.run.boards.push_back(Board(0, "Rack A slot 1"));
  sim.run.boards.push_back(Board(1, "Rack A slot 2"));
  sim.run.boards.push_back(Board(2, "Rack A slot 3"));
  sim.run.boards.push_back(Board(3, "Rack A slot 4"));
  constexpr double Hours = 3;
  const auto cycles = static_cast<int64_t>(Hours * 3600 * 10);
  for (int64_t k = 0; k < cycles; ++k) {
    const double seconds = static_cast<double>(k) * 0.1;
    for (size_t p = 0; p < 4; ++p) {
      uint32_t count = Depth;
      // The second board gets counts wrong now and then, more often in the second hour.
      if (p == 1) {
        const int64_t every = seconds > 3600 && seconds < 7200 ? 2300 : 9100;
        if (k % every == 17) {
          count = (k / every) % 3 == 0 ? 18 : (k / every) % 3 == 1 ? 14 : 15;
        }
      }
      sim.Cycle(p, seconds, count);
    }
  }
  sim.run.durationSeconds = Hours * 3600;
  sim.run.endUtc = "2026-12-16T08:36:20.123Z";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: report_sample junit|html|showcase FILE\n");
    return 2;
  }
  const std::string mode = argv[1];
  std::string text;
  if (mode == "junit" || mode == "html") {
    TSimulation sim(3);
    Fixed(sim);
    text = mode == "junit" ? cli::JunitXml(sim.run) : sim.report.Render(sim.run);
  } else if (mode == "showcase") {
    TSimulation sim(4);
    Showcase(sim);
    text = sim.report.Render(sim.run);
  } else {
    std::fprintf(stderr, "report_sample: unknown mode %s\n", argv[1]);
    return 2;
  }
  if (const auto error = common::WriteFileAtomically(argv[2], text)) {
    std::fprintf(stderr, "report_sample: %s\n", error->c_str());
    return 1;
  }
  return 0;
}
