/* The board library's C interface: the seven operations this program calls.
 *
 * The maker ships the library as libtarnix.so with a C ABI. The program is
 * linked against it by name, so the library found first on the loader's path
 * (LD_LIBRARY_PATH before the build's own run path) is the one that runs.
 * The project's simulated board library implements exactly these symbols.
 *
 * Statuses and register values are unsigned 32-bit; a status of 0 means
 * success. A board index is the zero-based board number, always passed as a
 * signed 64-bit value; -1 stands for "no board selected" and is passed on
 * unchecked.
 */
#ifndef TARNIX_H
#define TARNIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TARNIX_BUILDING_LIBRARY)
#define TARNIX_API __attribute__((visibility("default")))
#else
#define TARNIX_API
#endif

/* Highest valid board index; negative when there is no board. */
TARNIX_API int32_t BRD_GetHighestBoardIndex(void);

/* Copies the board's name, 8-bit text in the Windows-1252 code page, into
 * name (at most capacity bytes) and stores its length in bytes in *length.
 * The name is valid only when the status is 0. */
TARNIX_API uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length);

/* Puts the board into its power-on state. */
TARNIX_API uint32_t BRD_Reset(int64_t board);

/* differential: 0 for single-ended inputs, -1 (all bits set) for differential. */
TARNIX_API uint32_t ADC_SetDifferential(int64_t board, int32_t differential);

/* Conversion clock source and rate; the program always passes 0 and 0.0. */
TARNIX_API uint32_t ADC_SetRate(int64_t board, uint32_t clock, double rate);

/* Reads the 32-bit register at byte offset `offset`. */
TARNIX_API uint32_t PIO_In32(int64_t board, uint32_t offset);

/* Writes `value` to the 32-bit register at byte offset `offset`. */
TARNIX_API uint32_t PIO_Out32(int64_t board, uint32_t offset, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* TARNIX_H */
