// The run as JUnit XML, the format Jenkins and GitLab read.
#pragma once

#include <string>
#include <string_view>

#include "RunRecord.h"

namespace cli {

// One testsuite for the run, one testcase per board: a failure for wrong
// counts and data faults, an error for a board that could not be tested or
// never answered, the settings as properties.
std::string JunitXml(const TRunRecord& run);

// UTF-8 text as XML 1.0 character data or attribute value: markup escaped,
// characters XML 1.0 forbids and bytes that are not UTF-8 replaced.
std::string XmlText(std::string_view utf8);

}  // namespace cli
