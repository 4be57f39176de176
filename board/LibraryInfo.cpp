#include "LibraryInfo.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstddef>

#include "tarnix_ext.h"

namespace board {

namespace {

// What a string of the library says, or empty.
std::string Text(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

TLibraryInfo LoadedLibraryInfo() {
  TLibraryInfo info{
      .kind = "maker", .setupError = std::nullopt, .targetKind = "", .path = "unknown"};
  // Looked up by name: the address of the function as this program sees it
  // may be a stub in the program itself.
  void* operation = dlsym(RTLD_DEFAULT, "BRD_GetHighestBoardIndex");
  Dl_info library{};
  if (operation == nullptr || dladdr(operation, &library) == 0) {
    return info;
  }
  if (library.dli_fname != nullptr) {
    char resolved[PATH_MAX];
    info.path = realpath(library.dli_fname, resolved) != nullptr ? resolved : library.dli_fname;
  }
  // Only the symbol of the very library that answers the operations counts.
  void* symbol = dlsym(RTLD_DEFAULT, "TarnixExt_Info");
  Dl_info owner{};
  if (symbol == nullptr || dladdr(symbol, &owner) == 0 || owner.dli_fbase != library.dli_fbase) {
    return info;
  }
  const auto get = reinterpret_cast<decltype(&TarnixExt_Info)>(symbol);
  const TarnixExtInfo* ext = get();
  if (ext == nullptr || ext->size < offsetof(TarnixExtInfo, setupError) + sizeof(ext->setupError)) {
    return info;
  }
  const std::string kind = Text(ext->kind);
  info.kind = kind == "simulated" || kind == "recording" ? kind : "unknown";
  if (ext->setupError != nullptr) {
    info.setupError = ext->setupError;
  }
  if (ext->size >= offsetof(TarnixExtInfo, targetKind) + sizeof(ext->targetKind)) {
    info.targetKind = Text(ext->targetKind);
  }
  return info;
}

}  // namespace board
