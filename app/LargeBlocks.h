// The allocator's rule for large blocks, set once at start-up.
//
// At its bound the log pane's text buffer (about 8 MB) is copied into a new
// one from time to time, the old one freed. glibc serves a block that large
// by mapping it, until a freed mapping raises its threshold above the
// buffer's size: from then on each new buffer comes from the heap, and the
// freed ones stay resident as holes in it (about 8 MB more after 5000
// wrong-count cycles at the bound). A fixed threshold keeps every block of
// it or more a mapping of its own, given back to the system when freed.
#pragma once

namespace app {

// Call before the first allocation of the window's; false if the allocator refused.
bool KeepLargeBlocksMapped();

}  // namespace app
