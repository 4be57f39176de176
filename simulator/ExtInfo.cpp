// TarnixExt_Info, one for the simulated and the recording library: each
// library gives its kind and how it is loaded (ExtLibrary, EntryPoints.h).
#include "EntryPoints.h"
#include "tarnix_ext.h"

namespace {
// Filled after the load on every call rather than in a function-local
// static: no first-call guard that a fork could catch half taken.
TarnixExtInfo extInfo{sizeof(TarnixExtInfo), nullptr, nullptr, nullptr};
}  // namespace

extern "C" {
const TarnixExtInfo* TarnixExt_Info(void) {
  extInfo.kind = simulator::ExtLibrary.kind;
  try {
    const simulator::TExtState state = simulator::ExtLibrary.load();
    extInfo.setupError = state.setupError;
    extInfo.targetKind = state.targetKind;
  } catch (...) {
    extInfo.setupError = simulator::ExtLibrary.failure;
  }
  return &extInfo;
}
}  // extern "C"
