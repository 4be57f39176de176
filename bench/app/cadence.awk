# Cycle starts from a board library trace: how many, and how evenly spaced.
# Input: trace lines "<us> <operation> <arguments...> -> <results...>".
# A cycle starts at the start write (PIO_Out32 <board> 0x00 0x00000040); its
# busy time runs from there to its last register access (the configuration
# read just before the next start write belongs to the next cycle).
# Needs stats.awk: awk -f stats.awk -f cadence.awk TRACE
function summary(label, values, n,   i, sum, sq, mean) {
  for (i = 1; i <= n; ++i) sum += values[i]
  mean = sum / n
  for (i = 1; i <= n; ++i) sq += (values[i] - mean) ^ 2
  sortNumbers(values, n)
  printf "%-9s n %d  mean %.3f  median %.3f  min %.3f  max %.3f  sd %.3f ms\n", label, n, mean / 1000,
    median(values, n) / 1000, values[1] / 1000, values[n] / 1000, (n > 1 ? sqrt(sq / (n - 1)) : 0) / 1000
}
$2 == "PIO_Out32" && $4 == "0x00" && $5 == "0x00000040" {
  if (cycles > 0) busy[cycles] = last - start[cycles]
  start[++cycles] = $1
  last = $1
  next
}
$2 == "PIO_In32" && $4 == "0x38" { next }
$2 == "PIO_In32" || $2 == "PIO_Out32" { last = $1 }
END {
  if (cycles < 2) { print "fewer than 2 cycles in the trace" > "/dev/stderr"; exit 1 }
  busy[cycles] = last - start[cycles]
  for (i = 2; i <= cycles; ++i) gap[i - 1] = start[i] - start[i - 1]
  span = start[cycles] - start[1]
  printf "cycles %d over %.3f s of polling (first to last start)\n", cycles, span / 1e6
  summary("interval", gap, cycles - 1)
  summary("busy", busy, cycles)
  # Drift against an exact 100 ms grid from the first start.
  printf "drift     last start %.3f ms after the 100 ms grid\n", (span - (cycles - 1) * 100000) / 1000
}
