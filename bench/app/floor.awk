# One board's ratios from floor.sh's results ("<round> <board> <program us>
# <floor us> <load>"). Needs stats.awk and -v board=<board>.
$2 == board { ratio[++n] = $3 / $4 }
END {
  sortNumbers(ratio, n)
  printf "%-12s program / floor: min %.3f median %.3f max %.3f (n=%d)\n", board, ratio[1],
    median(ratio, n), ratio[n], n
}
