// The run as JUnit XML, the format Jenkins and GitLab read.
#pragma once

#include <string>

#include "RunRecord.h"

namespace cli {

// One testsuite for the run, one testcase per board: a failure for wrong
// counts and data faults, an error for a board that could not be tested or
// never answered, the settings as properties.
std::string JunitXml(const TRunRecord& run);

}  // namespace cli
