/*
 * Writes the HTML report either at once on the calling thread or, for WriteSoon, from a copied
 * snapshot on the file writer's thread.
 */
#include "ReportWriter.h"

#include <memory>

namespace cli {

std::optional<std::string> TReportWriter::WriteNow(const TRunRecord& run) {
  return file_.WriteNow([&] { return report_.Render(run); });
}

void TReportWriter::WriteSoon(const TRunRecord& run) {
  struct TSnapshot {
    THtmlReport report;
    TRunRecord run;
  };
  // The copy means later cycles can change neither the report nor the run while the page renders.
  auto snapshot = std::make_shared<const TSnapshot>(TSnapshot{report_, run});
  file_.WriteSoon([snapshot] { return snapshot->report.Render(snapshot->run); });
}

}  // namespace cli
