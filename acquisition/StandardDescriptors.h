// Standard descriptors a program inherits closed. Each is opened on
// /dev/null at start, so that no file the program or the board library
// opens later takes its place (a trace file as standard output would get
// whatever the program prints).
#pragma once

namespace acquisition {

struct TInheritedDescriptors {
  bool closed[3] = {false, false, false};  // standard input, output, error
  bool ok = true;                          // false when /dev/null could not stand in
};

TInheritedDescriptors OpenClosedStandardDescriptors();

}  // namespace acquisition
