#include "LargeBlocks.h"

#include <malloc.h>

namespace app {

namespace {

// Far below the log pane's buffers (its text, its maps of blocks and
// fragments: megabytes each at the bound), far above what a cycle allocates.
constexpr int MappedFrom = 1024 * 1024;

}  // namespace

bool KeepLargeBlocksMapped() {
  return mallopt(M_MMAP_THRESHOLD, MappedFrom) == 1;
}

}  // namespace app
