/*
 * A board library that touches no hardware: it reports no boards, gives back empty names, returns
 * 0 from each setting and reads all bits set.
 */
#include "tarnix.h"
/* A highest index of -1 leaves no index to open. */
int32_t BRD_GetHighestBoardIndex(void) { return -1; }
/* Only the length is written; the name buffer is left untouched. */
uint32_t BRD_GetNameA(int64_t b, uint32_t c, char *n, uint32_t *l) { (void)b; (void)c; (void)n; *l = 0; return 1; }
uint32_t BRD_Reset(int64_t b) { (void)b; return 0; }
uint32_t ADC_SetDifferential(int64_t b, int32_t d) { (void)b; (void)d; return 0; }
uint32_t ADC_SetRate(int64_t b, uint32_t c, double r) { (void)b; (void)c; (void)r; return 0; }
uint32_t PIO_In32(int64_t b, uint32_t o) { (void)b; (void)o; return 0xFFFFFFFFu; }
uint32_t PIO_Out32(int64_t b, uint32_t o, uint32_t v) { (void)b; (void)o; (void)v; return 0; }
