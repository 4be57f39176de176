/* The board library's seven operations, written once. Every layer that
 * declares, forwards, records or replays them expands this list, so a
 * parameter added here reaches all of them, and a layer that handles each
 * operation by hand (the simulator's model, replay, the recording format)
 * fails to compile without it.
 *
 * X(result, name, operation, parameters, arguments):
 *   result      the C result type
 *   name        the C symbol, as tarnix.h declares it
 *   operation   its name in the simulator (simulator::TOperation, the
 *               model's and replay's member functions)
 *   parameters  the C parameter list, in parentheses
 *   arguments   the parameters' names, in parentheses
 * In the order tarnix.h declares them, which is also the order of the
 * operation numbers. Usable from C and C++.
 */
#ifndef TARNIX_OPERATIONS_H
#define TARNIX_OPERATIONS_H

#include <stdint.h>

/* clang-format off */
#define TARNIX_OPERATIONS(X)                                                                     \
  X(int32_t,  BRD_GetHighestBoardIndex, GetHighestBoardIndex, (void),                  ())       \
  X(uint32_t, BRD_GetNameA,             GetName,                                                 \
    (int64_t board, uint32_t capacity, char* name, uint32_t* length),                            \
    (board, capacity, name, length))                                                             \
  X(uint32_t, BRD_Reset,                Reset,                (int64_t board),         (board))  \
  X(uint32_t, ADC_SetDifferential,      SetDifferential,                                         \
    (int64_t board, int32_t differential),                    (board, differential))            \
  X(uint32_t, ADC_SetRate,              SetRate,                                                 \
    (int64_t board, uint32_t clock, double rate),             (board, clock, rate))             \
  X(uint32_t, PIO_In32,                 In32,                                                    \
    (int64_t board, uint32_t offset),                         (board, offset))                  \
  X(uint32_t, PIO_Out32,                Out32,                                                   \
    (int64_t board, uint32_t offset, uint32_t value),         (board, offset, value))
/* clang-format on */

/* A plain declaration: "uint32_t PIO_In32(int64_t board, uint32_t offset);". */
#define TARNIX_DECLARE(result, name, operation, parameters, arguments) result name parameters;

#endif /* TARNIX_OPERATIONS_H */
