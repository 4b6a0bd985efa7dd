#!/usr/bin/env bash
# run-bench.sh [BUILD_DIR]: what `make bench` runs. Times whole eqmap runs of the jobs J1-J6
# against their floor (the same machine reading the job's input files and writing its output
# bytes, measured in the same run), then a scaling table, then the micro-benchmarks, and the
# importer's reading of its input (eqmap-import-bench, when the NetCDF tools are built).
# The floor reads in 128 KiB pieces rather than with one read per file: one read needs a
# buffer the size of the file, and faulting that in costs more than the read itself
# (eqmap-floor --one-read shows it).
#
# The sample files are generated once and kept in BUILD_DIR/bench/data. Each job runs in a
# directory of its own under BUILD_DIR/bench; every measurement is preceded by warm-up runs, so
# the input files are in the page cache. Wall times are hyperfine's medians; user and system
# time and peak resident memory are the medians of GNU time over the same number of runs.
# BENCH_RUNS (default 10) and BENCH_WARMUP (default 2) set the counts. The tables go to
# standard output and to BUILD_DIR/bench/results.md.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${BENCH_RUNS:-10}
warm=${BENCH_WARMUP:-2}
exe=$build/eqmap floor=$build/eqmap-floor mk=$build/eqmap-mkdata micro=$build/eqmap-micro
for t in "$exe" "$floor" "$mk"; do [ -x "$t" ] || { echo "run-bench: no $t (build first)" >&2; exit 2; }; done
command -v hyperfine >/dev/null || { echo "run-bench: hyperfine is missing (make bench installs it)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "run-bench: GNU time is missing (make bench installs it)" >&2; exit 2; }
root=$build/bench
data=$root/data
mkdir -p "$data"
results=$root/results.md
: > "$results"
say() { echo "$@" | tee -a "$results"; }

if [ ! -s "$data/TS_DATA" ] || [ ! -s "$data/SST_DATA" ] || [ "$mk" -nt "$data/TS_DATA" ]; then
  echo "run-bench: writing the sample files into $data (once)" >&2
  "$mk" "$data" > "$data/mkdata.txt"
fi

cores=$(nproc)
say "# eqmap benchmark"
say ""
say "Machine: $cores cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo);" \
    "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)."
say "Runs: $runs after $warm warm-up runs; times are medians. Sample files: $(cat "$data/mkdata.txt")"
say ""

# median COLUMN FILE: the median of a column of numbers.
median() { sort -g -k"$1","$1" "$2" | awk -v c="$1" '{ v[NR] = $c } END { m = int((NR + 1) / 2); print (NR % 2) ? v[m] : (v[m] + v[m + 1]) / 2 }'; }

# A job directory: the sample files linked in, the settings (and task lines) as standard input.
# mkjob NAME INPUT
mkjob() {
  local d=$root/$1
  rm -rf "$d"; mkdir -p "$d"
  ln -s "$data/TS_DATA" "$d/TS_DATA"; ln -s "$data/SST_DATA" "$d/SST_DATA"
  printf '%s\n' "$2" > "$d/stdin.txt"
}

# wall NAME DIR THREADS: hyperfine's median wall time of the job in ms.
wall() {
  local d=$2 csv
  csv=$(mktemp)
  (cd "$d" && EQMAP_THREADS=$3 hyperfine --style none --warmup "$warm" --runs "$runs" \
     --export-csv "$csv" "$4" > /dev/null 2>> "$root/hyperfine.log")
  awk -F, 'NR == 2 { printf "%.1f", $4 * 1000 }' "$csv"
  rm -f "$csv"
}

# gnutime DIR THREADS: medians of wall, user and system seconds and of peak resident KB.
gnutime() {
  local d=$1 t
  t=$(mktemp)
  for _ in $(seq "$runs"); do
    (cd "$d" && EQMAP_THREADS=$2 /usr/bin/time -f "%e %U %S %M" -a -o "$t" "$exe" < stdin.txt > /dev/null)
  done
  echo "$(median 2 "$t") $(median 3 "$t") $(median 4 "$t")"
  rm -f "$t"
}

# The jobs: name | settings | task lines (';' between lines) | the input files it reads.
jobs() {
  cat <<'J'
J1|1,17,1990,2010,1951,1980,1500,180,90,0,2||TS_DATA
J2|2,17,1950,2010,0,0,1500,180,90,0,2||TS_DATA
J3|3,1,1951,1980,0,0,1500,180,90,0,2||TS_DATA
J4|0,1,1880,2025,1951,1980,1500,180,90,0,2||TS_DATA
J5|1,17,1990,2010,1951,1980,1500,720,360,0,0.5||TS_DATA
J1B|1,17,1990,2010,1951,1980,250.4,180,90,0,2||TS_DATA SST_DATA
J6|2,1,1950,2010,0,0,250.4,360,180,0,1|2 2 1950 2010 0 0;2 3 1950 2010 0 0;2 4 1950 2010 0 0;2 5 1950 2010 0 0;2 6 1950 2010 0 0;2 7 1950 2010 0 0;2 8 1950 2010 0 0;2 9 1950 2010 0 0;2 10 1950 2010 0 0;2 11 1950 2010 0 0;2 12 1950 2010 0 0|TS_DATA SST_DATA
J
}

say "## Whole runs against the floor"
say ""
say "floor: eqmap-floor reading the job's input files from the page cache (reads of 128 KiB into"
say "one page-aligned buffer) and writing its output bytes to files of the same names, one write"
say "each. eqmap: all $cores threads; 1 thread: EQMAP_THREADS=1. user, sys, peak RSS: GNU time, all"
say "threads. maps: the subbox maps the job must hold (8000 x slots x 4 bytes); above: peak"
say "resident memory minus the maps. durable floor: the same with each output file forced to"
say "the disk (fsync) before it is closed, as eqmap does before it puts its files in place."
say ""
say "| job | eqmap | floor | ratio | durable floor | ratio | 1 thread | ratio | user | sys | peak RSS | maps | above |"
say "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
while IFS='|' read -r name set tasks inputs; do
  input=$set
  [ -n "$tasks" ] && input="$set"$'\n'"$(echo "$tasks" | tr ';' '\n')"
  mkjob "$name" "$input"
  d=$root/$name
  (cd "$d" && "$exe" < stdin.txt > stdout.txt)
  # The floor: the same inputs, the same output bytes, in a directory of its own.
  fd=$root/$name-floor; rm -rf "$fd"; mkdir -p "$fd"
  fargs=()
  for f in $inputs; do fargs+=(-i "$data/$f"); done
  for f in out_data grid.txt zonal.txt; do
    [ -e "$d/$f" ] && fargs+=(-o "$f" "$(stat -c %s "$d/$f")")
  done
  im=$(echo "$set" | tr ', ' '\n\n' | grep -v '^$' | sed -n 8p)
  jm=$(echo "$set" | tr ', ' '\n\n' | grep -v '^$' | sed -n 9p)
  slots=$(( $(stat -c %s "$d/out_data") / (88 + 4 * im * jm) ))
  w_all=$(wall "$name" "$d" "$cores" "$exe < stdin.txt")
  w_one=$(wall "$name" "$d" 1 "$exe < stdin.txt")
  w_floor=$(wall "$name" "$fd" 1 "$floor ${fargs[*]}")
  w_sync=$(wall "$name" "$fd" 1 "$floor --sync ${fargs[*]}")
  read -r user sys rss <<< "$(gnutime "$d" "$cores")"
  maps=$(( 8000 * slots * 4 ))
  say "$(awk -v n="$name" -v a="$w_all" -v o="$w_one" -v f="$w_floor" -v y="$w_sync" -v u="$user" \
      -v s="$sys" -v r="$rss" -v m="$maps" 'BEGIN {
        printf "| %s | %.1f ms | %.1f ms | %.2fx | %.1f ms | %.2fx | %.1f ms | %.2fx | %.0f ms | %.0f ms | %.1f MiB | %.1f MiB | %.1f MiB |",
          n, a, f, a / f, y, a / y, o, o / f, u * 1000, s * 1000, r / 1024, m / 1048576, (r * 1024 - m) / 1048576 }')"
done < <(jobs)
say ""

say "## Scaling"
say ""
say "Slots: J1-like anomalies, each of its own years, on 180 x 90, all $cores threads. added per"
say "slot: (time - time of 1 slot) / (slots - 1), the cost of a slot once the fixed cost (reading"
say "the files) is paid; it stays about the same when the cost is linear in the slots."
say ""
say "| slots | eqmap | added per slot |"
say "|---|---|---|"
t1=
for n in 1 12 100 1000; do
  input="1,17,1990,2010,1951,1980,1500,180,90,0,2"
  for k in $(seq 2 "$n"); do input+=$'\n'"1 17 $((1881 + k % 140)) $((1885 + k % 140)) 1951 1980"; done
  mkjob "slots-$n" "$input"
  w=$(wall "slots-$n" "$root/slots-$n" "$cores" "$exe < stdin.txt")
  [ -z "$t1" ] && t1=$w
  say "$(awk -v n="$n" -v w="$w" -v t="$t1" 'BEGIN { if (n == 1) printf "| 1 | %.1f ms | - |", w; else printf "| %d | %.1f ms | %.3f ms |", n, w, (w - t) / (n - 1) }')"
done
say ""
say "Grids: 100 J1-like slots, all $cores threads. added per slot and 1000 boxes: (time - time on"
say "72 x 36) / 100 / (boxes - 2592) x 1000."
say ""
say "| grid | eqmap | added per slot and 1000 boxes |"
say "|---|---|---|"
t1=
for g in "72 36 5" "144 72 2.5" "360 180 1" "720 361 0.5"; do
  read -r im jm dl <<< "$g"
  input="1,17,1990,2010,1951,1980,1500,$im,$jm,0,$dl"
  for k in $(seq 2 100); do input+=$'\n'"1 17 $((1881 + k)) $((1885 + k)) 1951 1980"; done
  mkjob "grid-$im" "$input"
  w=$(wall "grid-$im" "$root/grid-$im" "$cores" "$exe < stdin.txt")
  [ -z "$t1" ] && t1=$w
  say "$(awk -v g="$im x $jm" -v w="$w" -v t="$t1" -v b="$((im * jm))" 'BEGIN { if (b == 2592) printf "| %s | %.1f ms | - |", g, w; else printf "| %s | %.1f ms | %.4f ms |", g, w, (w - t) / 100 / ((b - 2592) / 1000) }')"
done
say ""
say "Threads (EQMAP_THREADS): J1, J4 and J6."
say ""
say "| threads | J1 | J4 | J6 |"
say "|---|---|---|---|"
for t in 1 2 4 "$cores"; do
  row="| $t"
  for j in J1 J4 J6; do row+=" | $(wall "$j" "$root/$j" "$t" "$exe < stdin.txt") ms"; done
  say "$row |"
done
say ""
say "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
say ""

if [ -x "$micro" ]; then
  say "## Micro-benchmarks"
  say ""
  say '```'
  (cd "$root" && "$micro" --benchmark_min_time=0.2 2>/dev/null) | tee -a "$results"
  say '```'
fi

import_bench=$build/eqmap-import-bench
if [ -x "$import_bench" ]; then
  say "## The importer's reading"
  say ""
  say '```'
  (cd "$root" && "$import_bench" 2>/dev/null) | tee -a "$results"
  say '```'
fi
