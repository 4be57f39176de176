# Sums up startup.sh's runs, a line each: "<program> mapped_ms <ms> exit_ms <ms> status <n>".
# Needs stats.awk: awk -f stats.awk -f startup.awk RUNS
$7 != 0 { print "run of " $1 " ended with status " $7 > "/dev/stderr" }
{ n[$1]++; mapped[$1, n[$1]] = $3; ended[$1, n[$1]] = $5 }
END {
  printf "%-11s %5s  %-26s %-26s\n", "program", "runs", "mapped ms (min/med/max)", "exit ms (min/med/max)"
  split("bare fifo-depth", names, " ")
  for (k = 1; k <= 2; ++k) {
    name = names[k]; count = n[name]
    for (i = 1; i <= count; ++i) { a[i] = mapped[name, i]; b[i] = ended[name, i] }
    sortNumbers(a, count); sortNumbers(b, count)
    printf "%-11s %5d  %6.1f / %6.1f / %6.1f     %6.1f / %6.1f / %6.1f\n", name, count,
      a[1], median(a, count), a[count], b[1], median(b, count), b[count]
  }
  # Runs come in pairs, the bare window first: the ratio within each pair
  # is less at the mercy of the machine's load than either median.
  pairs = n["bare"] < n["fifo-depth"] ? n["bare"] : n["fifo-depth"]
  for (i = 1; i <= pairs; ++i) r[i] = mapped["fifo-depth", i] / mapped["bare", i]
  sortNumbers(r, pairs)
  printf "mapped, fifo-depth / bare in each pair: min %.2f median %.2f max %.2f (%d pairs)\n", r[1],
    median(r, pairs), r[pairs], pairs
}
