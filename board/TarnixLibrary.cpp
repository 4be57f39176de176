#include "BoardLibrary.h"
#include "tarnix.h"

// The table declares each operation once more: a parameter or result that
// differs from tarnix.h's is a conflicting declaration, not a silent cast.
extern "C" {
TARNIX_OPERATIONS(TARNIX_DECLARE)
}

namespace board {

#define BOARD_CALL_C(result, name, operation, parameters, arguments) \
  result TTarnixLibrary::name parameters {                           \
    return ::name arguments;                                         \
  }
TARNIX_OPERATIONS(BOARD_CALL_C)
#undef BOARD_CALL_C

}  // namespace board
