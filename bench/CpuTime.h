// CPU clocks for the benchmarks: on the shared machine the wall clock also
// counts the time the process waited for a core.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <cstdint>

namespace bench {

// CPU time of the calling thread.
inline int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// CPU time of the whole process, user and system, all threads.
inline int64_t ProcessCpuNs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ns = [](const timeval& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<int64_t>(t.tv_usec) * 1000;
  };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

}  // namespace bench
