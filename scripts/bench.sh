#!/usr/bin/env bash
# bench.sh [benchmark options...]: builds the regex benchmark in build-bench
# (the project's default optimisation, tests left out) and runs it, then
# prints its results as the Markdown table of bench/README.md: CPU time per
# operation of each engine, and the ratios the engine's speed goals are
# stated in. Options go to the benchmark binary, for example
# --benchmark_filter=match/emulex or --benchmark_repetitions=5.
# Exits non-zero when the engines disagree on a line (see the benchmark's
# standard error), after printing the table all the same.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-bench

bash "$root/scripts/install-deps.sh" bench
cmake -S "$root" -B "$dir" -DBUILD_TESTING=OFF -DFCHBA_BENCH=ON >/dev/null
cmake --build "$dir" --target regex_bench -j4

status=0
"$dir/bench/regex_bench" --benchmark_out="$dir/regex_bench.csv" --benchmark_out_format=csv \
  "$@" || status=$?

# One row per measurement (kind/workload/lines), one column per engine ("-"
# where an engine does not run the row: std::regex on the find-first texts,
# RE2 on wide text and on patterns it refuses); the ratios say how many times
# faster the engine is than std::regex, and how many times slower than PCRE2
# and than RE2.
awk -F, '
  /^"/ {
    name = $1; gsub(/"/, "", name)
    # With repetitions, the median (which follows the runs) stands for them.
    if (name ~ /_(mean|stddev|cv)$/) next
    sub(/_median$/, "", name)
    n = split(name, part, "/")
    # A skipped benchmark (an error row) has no time.
    if (n != 4 || $4 == "") next
    row = part[1] "/" part[2] "/" part[3]
    if (!(row in seen)) { seen[row] = 1; order[++rows] = row }
    cpu[row, part[4]] = $4; unit = $5
    label = $8; gsub(/"/, "", label)
    if (label != "") result[row, part[4]] = label
  }
  function figure(v) { return v == "" ? "-" : sprintf("%.0f", v) }
  END {
    printf "| measurement | fchba (%s) | std::regex (%s) | PCRE2 (%s) | RE2 (%s) | std::regex / fchba | fchba / PCRE2 | fchba / RE2 | fchba result |\n", unit, unit, unit, unit
    print "|---|--:|--:|--:|--:|--:|--:|--:|---|"
    for (i = 1; i <= rows; i++) {
      r = order[i]; f = cpu[r, "fchba"]; s = cpu[r, "std::regex"]; p = cpu[r, "PCRE2"]
      e = cpu[r, "RE2"]
      printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", r, figure(f), figure(s), figure(p),
        figure(e), (f > 0 && s != "" ? sprintf("%.1f", s / f) : "-"),
        (p > 0 ? sprintf("%.2f", f / p) : "-"), (e > 0 ? sprintf("%.2f", f / e) : "-"),
        result[r, "fchba"]
    }
  }' "$dir/regex_bench.csv" | tee "$dir/regex_bench.md"
exit "$status"
