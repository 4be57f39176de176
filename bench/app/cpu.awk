# CPU time per cycle from cpu.sh's windows ("<window> <cycles> <clock ticks>").
# Needs stats.awk and -v hz=<clock ticks per second> -v floor=<us>.
{
  perCycle[NR] = $3 / hz / $2 * 1e6
  printf "window %d: %d cycles, %.2f s cpu, %.0f us per cycle, %.2f x floor\n", $1, $2, $3 / hz,
    perCycle[NR], perCycle[NR] / floor
}
END {
  sortNumbers(perCycle, NR)
  printf "cpu per cycle, us: min %.0f median %.0f max %.0f (n=%d windows); x floor %d us: %.2f / %.2f / %.2f\n",
    perCycle[1], median(perCycle, NR), perCycle[NR], NR, floor, perCycle[1] / floor,
    median(perCycle, NR) / floor, perCycle[NR] / floor
}
