/* One optional symbol beside the seven operations, exported only by this
 * project's simulated and recording board libraries: which library it is and
 * whether it was set up. A maker's library has no such symbol; the program
 * looks it up with dlsym and, without it, takes the library for the maker's.
 *
 * The struct only grows at its end: `size` is the size the library filled.
 */
#ifndef TARNIX_EXT_H
#define TARNIX_EXT_H

#include <stdint.h>

#include "tarnix.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TarnixExtInfo {
  uint32_t size;          /* sizeof(struct TarnixExtInfo) of the library */
  const char* kind;       /* "simulated" | "recording" */
  const char* setupError; /* NULL when set up fine; otherwise why the library
                             answers for one board named after the error */
  const char* targetKind; /* the recording library's target: "simulated",
                             "recording" or "maker"; NULL without one */
};

/* Never NULL; the same pointer on every call, valid until the program ends.
 * Loads the library's setup (scenario, recording, target) if not yet done;
 * resets no board. */
TARNIX_API const struct TarnixExtInfo* TarnixExt_Info(void);

#ifdef __cplusplus
}
#endif

#endif
