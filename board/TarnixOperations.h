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
 * operation numbers. Usable from C and C++. Each operation's line in a
 * recording is TARNIX_RECORD_<name> below.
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

/* A member function under the simulator's name, for the board model and
 * replay: "uint32_t In32(int64_t board, uint32_t offset);". */
#define TARNIX_MEMBER(result, name, operation, parameters, arguments) result operation parameters;

/* The recording format: each operation's line after its time and name, as
 * TARNIX_RECORD_<name>(F, A), with the fields in the line's order:
 *
 * F(kind, member, argument, what): one argument of the call
 *   kind      how it is written and read: Board (decimal, 64 bits), Decimal
 *             (unsigned, 32 bits), Signed32, Hex (0x and eight digits),
 *             Offset (0x and at least two), Real; NullFlag is whether a
 *             pointer is null, kept but not written
 *   member    the field of the call's record (simulator::TCallRecord)
 *   argument  the C parameter it comes from
 *   what      its name in a reader's message
 * A(kind, what): the answer after the arrow: Signed32, Hex, or Name (the
 *   status, then what BRD_GetNameA stored: "length=" and "name=")
 *
 * An operation added to the table without its line here fails to compile
 * in the recording format, its parser and printer, and replay.
 */
/* clang-format off */
#define TARNIX_RECORD_BRD_GetHighestBoardIndex(F, A)                                              \
  A(Signed32, "highest index")
#define TARNIX_RECORD_BRD_GetNameA(F, A)                                                          \
  F(Board, board, board, "board index") F(Decimal, argument, capacity, "capacity")                \
  F(NullFlag, nameNull, name, "name") F(NullFlag, lengthNull, length, "length")                   \
  A(Name, "status")
#define TARNIX_RECORD_BRD_Reset(F, A)                                                             \
  F(Board, board, board, "board index")                                                           \
  A(Hex, "status")
#define TARNIX_RECORD_ADC_SetDifferential(F, A)                                                   \
  F(Board, board, board, "board index") F(Signed32, argument, differential, "differential value") \
  A(Hex, "status")
#define TARNIX_RECORD_ADC_SetRate(F, A)                                                           \
  F(Board, board, board, "board index") F(Decimal, argument, clock, "clock")                      \
  F(Real, rate, rate, "rate")                                                                     \
  A(Hex, "status")
#define TARNIX_RECORD_PIO_In32(F, A)                                                              \
  F(Board, board, board, "board index") F(Offset, argument, offset, "offset")                     \
  A(Hex, "value")
#define TARNIX_RECORD_PIO_Out32(F, A)                                                             \
  F(Board, board, board, "board index") F(Offset, argument, offset, "offset")                     \
  F(Hex, value, value, "value")                                                                   \
  A(Hex, "status")
/* clang-format on */

#endif /* TARNIX_OPERATIONS_H */
