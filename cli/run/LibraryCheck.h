// Whether the board library may run: no setup error of its own (a scenario
// or recording that cannot be read, a recording library without its
// target), and of the kind --expect-library asks for.
#pragma once

#include <optional>
#include <string>

#include "LibraryInfo.h"

namespace cli {

// Nothing, or the message for standard error (status 2). expected: "maker",
// "simulated" or empty for any; a recording library is judged by the kind of
// the library it records. stationLine: where a station file asked for the
// kind ("FILE:LINE"), which the message then starts with as every station
// file error does; empty when --expect-library asked.
std::optional<std::string> LibraryError(const board::TLibraryInfo& info,
                                        const std::string& expected,
                                        const std::string& stationLine = {});

}  // namespace cli
