// The files a run reads, which no record may take: the program itself, the
// board library, the simulated library's scenario and the recording it
// replays, the recording library's target.
#pragma once

#include <string>
#include <vector>

#include "PathIdentity.h"

namespace cli {

// Each named for a message ("TARNIX_SIM_SCENARIO", "the program"), not
// written; those this process cannot tell are left out.
std::vector<common::TNamedPath> RunInputs();

// The recordings the scenario file at path replays: the file of each line
// "replay <file> [timed]", as the simulated library reads it (a path in
// double quotes keeps \" and \\ as escapes; a relative one is the scenario's
// folder's). Nothing when the file is not a regular file that can be read.
std::vector<std::string> ReplayedFiles(const std::string& scenarioPath);

// The environment variable's value; empty when it is not set.
std::string Variable(const char* name);

}  // namespace cli
