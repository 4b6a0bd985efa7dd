#!/usr/bin/env bash
# run-bench.sh [BUILD_DIR]: what `make bench` runs. Times whole eqmap runs of the jobs J1-J6
# against their floor (the same machine reading the job's input files and writing its output
# bytes), each job's commands in one hyperfine invocation, so that their ratios come from the
# same minutes of a machine whose load may change; the whole table three times, for its
# spread; then scaling tables, many maps from inputs read once (eqmap-batch), the
# micro-benchmarks, and the importer's reading of its input (eqmap-import-bench, when the
# NetCDF tools are built).
# The floor reads and writes in 128 KiB pieces rather than with one read or write per file: that
# needs a buffer the size of the file, and faulting it in costs more than the copy itself
# (eqmap-floor --one-read shows it).
#
# The inputs as users have them: before each job of each round, fresh copies of the sample files
# are made with cat (a copy, a download and the importer's output sit in the page cache in large
# folios), and eqmap and the floor both read those. The same table is then measured on the
# files as eqmap-mkdata writes them (in many small writes, so in single pages, which read about
# twice as slowly): the floor of that table is not the files users have, and flatters eqmap.
# How the files sit in the page cache is logged (eqmap-floor --pagecache: pages in large folios
# and the time of a read) before the first job and after the last, and before every job in
# BUILD_DIR/bench/pagecache.log.
#
# The sample files are generated once and kept in BUILD_DIR/bench/data. Each job runs in a
# directory of its own under BUILD_DIR/bench; every measurement is preceded by warm-up runs, so
# the input files are in the page cache, and every run by the removal of the outputs of the
# run before. Wall times are hyperfine's medians; user and system time and peak resident
# memory are the medians of each run's resource use (wait4) over the same number of runs, on
# all threads and on one.
# BENCH_RUNS (default 20) and BENCH_WARMUP (default 3) set the counts. The tables go to
# standard output and to BUILD_DIR/bench/results.md.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${BENCH_RUNS:-20}
warm=${BENCH_WARMUP:-3}
exe=$build/eqmap floor=$build/eqmap-floor mk=$build/eqmap-mkdata micro=$build/eqmap-micro
for t in "$exe" "$floor" "$mk"; do [ -x "$t" ] || { echo "run-bench: no $t (build first)" >&2; exit 2; }; done
command -v hyperfine >/dev/null || { echo "run-bench: hyperfine is missing (make bench installs it)" >&2; exit 2; }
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

# A job directory: the settings (and task lines) as standard input, and the inputs: fresh
# copies made by fresh(), or the sample files linked in (link). mkjob NAME INPUT
mkjob() {
  local d=$root/$1
  rm -rf "$d"; mkdir -p "$d"
  printf '%s\n' "$2" > "$d/stdin.txt"
  link "$d"
}
link() { for f in TS_DATA SST_DATA; do rm -f "$1/$f"; ln -s "$data/$f" "$1/$f"; done; }
# fresh DIR: new copies of the sample files in DIR, as a user's copy is made, written to the disk
# before the job (their writing back would otherwise come in the middle of its runs, and hold up
# every fsync while it lasts).
fresh() {
  for f in TS_DATA SST_DATA; do rm -f "$1/$f"; cat "$data/$f" > "$1/$f"; done
  sync "$1/TS_DATA" "$1/SST_DATA"
}

# cputime DIR THREADS: medians over the runs of eqmap's user and system time (ms) and peak
# resident memory (KiB) in DIR with EQMAP_THREADS=THREADS, from each run's resource use as
# wait4 gives it (all its threads, to the microsecond).
cputime() {
  python3 - "$1" "$2" "$runs" "$exe" <<'PY'
import os, statistics, subprocess, sys
d, threads, runs, exe = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
env = dict(os.environ, EQMAP_THREADS=threads)
user, system, rss = [], [], []
for _ in range(runs):
    for f in ("out_data", "grid.txt", "zonal.txt"):
        if os.path.exists(os.path.join(d, f)):
            os.unlink(os.path.join(d, f))
    with open(os.path.join(d, "stdin.txt")) as i, open(os.devnull, "w") as o:
        p = subprocess.Popen([exe], cwd=d, stdin=i, stdout=o, env=env)
        _, _, r = os.wait4(p.pid, 0)
        p.returncode = 0
    user.append(r.ru_utime * 1e3)
    system.append(r.ru_stime * 1e3)
    rss.append(r.ru_maxrss)
print(statistics.median(user), statistics.median(system), statistics.median(rss))
PY
}

# race CSV DIRS NAME=COMMAND...: one hyperfine invocation over all the commands, all launched
# by the same shell, each run preceded by the removal of the output files in the directories
# DIRS (so that each run creates its files, as a first run does); the medians (ms) go to CSV,
# one line per command in the order given.
race() {
  local csv=$1 clean="rm -f" dir; shift
  for dir in $1; do clean+=" $dir/out_data $dir/grid.txt $dir/zonal.txt"; done
  shift
  local args=()
  for nc in "$@"; do args+=(-n "${nc%%=*}" "${nc#*=}"); done
  hyperfine --style none --warmup "$warm" --runs "$runs" --prepare "$clean" \
    --export-csv "$csv.raw" "${args[@]}" > /dev/null 2>> "$root/hyperfine.log"
  awk -F, 'NR > 1 { printf "%.2f\n", $4 * 1000 }' "$csv.raw" > "$csv"
  rm -f "$csv.raw"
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

# Every job's directories and commands, on the two kinds of input: "copy" (fresh copies in the
# job's directory, read by eqmap and the floor alike) and "mk" (the sample files linked in, and
# read by the floor where eqmap-mkdata wrote them). A race: eqmap on all threads (EQMAP_THREADS
# empty: the default), eqmap on one thread, the floor and the durable floor.
names=()
declare -A jobcmd slots_of dirs_of
while IFS='|' read -r name set tasks inputs; do
  input=$set
  [ -n "$tasks" ] && input="$set"$'\n'"$(echo "$tasks" | tr ';' '\n')"
  mkjob "$name" "$input"
  d=$root/$name
  (cd "$d" && "$exe" < stdin.txt > stdout.txt)
  im=$(echo "$set" | tr ', ' '\n\n' | grep -v '^$' | sed -n 8p)
  jm=$(echo "$set" | tr ', ' '\n\n' | grep -v '^$' | sed -n 9p)
  slots_of[$name]=$(( $(stat -c %s "$d/out_data") / (88 + 4 * im * jm) ))
  outs=()
  for f in out_data grid.txt zonal.txt; do
    [ -e "$d/$f" ] && outs+=(-o "$f" "$(stat -c %s "$d/$f")")
  done
  for kind in copy mk; do
    jd=$root/$name-$kind fd=$root/$name-$kind-floor
    rm -rf "$jd" "$fd"; mkdir -p "$jd" "$fd"
    cp "$d/stdin.txt" "$jd/"
    link "$jd"
    fargs=()
    for f in $inputs; do
      if [ $kind = copy ]; then fargs+=(-i "$jd/$f"); else fargs+=(-i "$data/$f"); fi
    done
    dirs_of[$name,$kind]="$jd $fd"
    jobcmd[$name,$kind,all]="cd $jd && EQMAP_THREADS= $exe < stdin.txt"
    jobcmd[$name,$kind,one]="cd $jd && EQMAP_THREADS=1 $exe < stdin.txt"
    jobcmd[$name,$kind,floor]="cd $fd && $floor ${fargs[*]} ${outs[*]}"
    jobcmd[$name,$kind,sync]="cd $fd && $floor --sync ${fargs[*]} ${outs[*]}"
  done
  names+=("$name")
done < <(jobs)

# pagecache WHAT FILES...: how the files sit in the page cache, into pagecache.log and, with
# WHAT, into the results.
pagecache() {
  local what=$1; shift
  "$floor" --pagecache "$@" > "$root/pagecache.now"
  { echo "$what ($(cut -d' ' -f1-3 /proc/loadavg))"; cat "$root/pagecache.now"; } >> "$root/pagecache.log"
  [ -z "$what" ] || { say "$what:"; say ""; sed 's/^/    /' "$root/pagecache.now" | tee -a "$results"; say ""; }
}
: > "$root/pagecache.log"

say "## Whole runs against the floor"
say ""
say "Per job one hyperfine invocation times its four commands: eqmap on all $cores threads,"
say "eqmap on one thread (EQMAP_THREADS=1), the floor and the durable floor, the same shell"
say "launching each, every run preceded by the removal of the outputs. The ratios are those of"
say "one invocation. floor: eqmap-floor reading the job's input files from the page cache"
say "(reads of 128 KiB into one page-aligned buffer) and writing its output bytes to files of"
say "the same names from the same buffer; durable floor: the same with each output file forced to"
say "the disk (fsync) before it is closed, as eqmap does before it puts its files in place."
say "The inputs: fresh copies of the sample files made with cat before each job, read by eqmap"
say "and the floor alike (as users have their files: copies, downloads, the importer's output);"
say "then the same jobs on the files as eqmap-mkdata wrote them, whose single pages read more"
say "slowly. The whole table is measured three times (rounds 1 to 3), one job after the other."
say ""
fresh "$root/${names[0]}-copy"
pagecache "The page cache before the first job: the files as eqmap-mkdata wrote them, then fresh copies" \
  "$data/TS_DATA" "$data/SST_DATA" "$root/${names[0]}-copy/TS_DATA" "$root/${names[0]}-copy/SST_DATA"
declare -A med
for round in 1 2 3; do
  for kind in copy mk; do
    if [ $kind = copy ]; then on="fresh copies"; else on="the files as eqmap-mkdata wrote them"; fi
    say "### Round $round on $on (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    say ""
    say "| job | eqmap | 1 thread | floor | durable floor | x floor | x durable floor | 1 thread x floor | 1 thread x durable floor |"
    say "|---|---|---|---|---|---|---|---|---|"
    for name in "${names[@]}"; do
      jd=$root/$name-$kind
      if [ $kind = copy ]; then
        fresh "$jd"
        pagecache "" "$jd/TS_DATA" "$jd/SST_DATA"
      fi
      csv=$root/$name.$kind.round$round.csv
      race "$csv" "${dirs_of[$name,$kind]}" "eqmap=${jobcmd[$name,$kind,all]}" \
        "1 thread=${jobcmd[$name,$kind,one]}" "floor=${jobcmd[$name,$kind,floor]}" \
        "durable floor=${jobcmd[$name,$kind,sync]}"
      read -r a o f y <<< "$(tr '\n' ' ' < "$csv")"
      med[$name,$kind,$round]="$a $o $f $y"
      say "$(awk -v n="$name" -v a="$a" -v o="$o" -v f="$f" -v y="$y" 'BEGIN {
        printf "| %s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.2f | %.2f | %.2f | %.2f |", n, a, o, f, y, a / f, a / y, o / f, o / y }')"
    done
    say ""
  done
done
pagecache "The page cache after the last job (the same files)" \
  "$data/TS_DATA" "$data/SST_DATA" "$root/${names[0]}-copy/TS_DATA" "$root/${names[0]}-copy/SST_DATA"

for kind in copy mk; do
  if [ $kind = copy ]; then
    say "### Summary on fresh copies"
  else
    say "### Summary on the files as eqmap-mkdata wrote them"
  fi
  say ""
  say "Per job the median of the three rounds, and in brackets the smallest and largest of them,"
  say "for the times and for each round's ratios."
  if [ $kind = copy ]; then
    say "CPU: user plus system time, the medians over $runs runs on all threads and on one"
    say "(EQMAP_THREADS=1), and their ratio; peak RSS on all threads; maps: the subbox maps the job"
    say "must hold (8000 x slots x 4 bytes); above: peak resident memory minus the maps."
  fi
  say ""
  if [ $kind = copy ]; then
    say "| job | eqmap | x durable floor | 1 thread | 1 thread x floor | 1 thread x durable floor | x floor | floor | durable floor | CPU all threads | CPU 1 thread | CPU ratio | peak RSS | maps | above |"
    say "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  else
    say "| job | eqmap | x durable floor | 1 thread | 1 thread x floor | 1 thread x durable floor | x floor | floor | durable floor |"
    say "|---|---|---|---|---|---|---|---|---|"
  fi
  for name in "${names[@]}"; do
    cpu=""
    if [ $kind = copy ]; then
      read -r user sys rss <<< "$(cputime "$root/$name-copy" "")"
      read -r user1 sys1 _ <<< "$(cputime "$root/$name-copy" 1)"
      cpu="$user $sys $rss $user1 $sys1 $(( 8000 * ${slots_of[$name]} * 4 ))"
    fi
    say "$(printf '%s\n' "${med[$name,$kind,1]}" "${med[$name,$kind,2]}" "${med[$name,$kind,3]}" |
      awk -v n="$name" -v cpu="$cpu" '
      function mid(x,   t) { # median and range of x[1..3]
        if (x[1] > x[2]) { t = x[1]; x[1] = x[2]; x[2] = t }
        if (x[2] > x[3]) { t = x[2]; x[2] = x[3]; x[3] = t }
        if (x[1] > x[2]) { t = x[1]; x[1] = x[2]; x[2] = t }
        return x[2]
      }
      function cell(x, fmt, unit,   lo, hi, m) {
        m = mid(x); lo = x[1]; hi = x[3]
        return sprintf(fmt unit " [" fmt "-" fmt "]", m, lo, hi)
      }
      { a[NR] = $1; o[NR] = $2; f[NR] = $3; y[NR] = $4; ry[NR] = $1 / $4; rf[NR] = $1 / $3; ro[NR] = $2 / $3; roy[NR] = $2 / $4 }
      END {
        printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |", n,
          cell(a, "%.1f", " ms"), cell(ry, "%.2f", ""), cell(o, "%.1f", " ms"), cell(ro, "%.2f", ""),
          cell(roy, "%.2f", ""), cell(rf, "%.2f", ""), cell(f, "%.1f", " ms"), cell(y, "%.1f", " ms")
        if (cpu != "") {
          split(cpu, c, " ")  # user, sys, rss (KB), user and sys on one thread, maps (bytes)
          all = c[1] + c[2]; one = c[4] + c[5]
          printf " %.1f ms | %.1f ms | %.2f | %.1f MiB | %.1f MiB | %.1f MiB |", all, one, all / one,
            c[3] / 1024, c[6] / 1048576, (c[3] * 1024 - c[6]) / 1048576
        }
        printf "\n"
      }')"
  done
  say ""
done

say "## Scaling"
say ""
say "Each table is one hyperfine invocation over its commands, as above."
say ""
say "Slots: J1-like anomalies, each of its own years, on 180 x 90, all $cores threads. added per"
say "slot: (time - time of 1 slot) / (slots - 1), the cost of a slot once the fixed cost (reading"
say "the files) is paid; it stays about the same when the cost is linear in the slots."
say ""
say "| slots | eqmap | added per slot |"
say "|---|---|---|"
cmds=()
for n in 1 12 100 1000; do
  input="1,17,1990,2010,1951,1980,1500,180,90,0,2"
  for k in $(seq 2 "$n"); do input+=$'\n'"1 17 $((1881 + k % 140)) $((1885 + k % 140)) 1951 1980"; done
  mkjob "slots-$n" "$input"
  cmds+=("$n=cd $root/slots-$n && EQMAP_THREADS= $exe < stdin.txt")
done
race "$root/slots.csv" "$(printf "$root/slots-%s " 1 12 100 1000)" "${cmds[@]}"
t1=
k=0
for n in 1 12 100 1000; do
  k=$((k + 1)); w=$(sed -n ${k}p "$root/slots.csv")
  [ -z "$t1" ] && t1=$w
  say "$(awk -v n="$n" -v w="$w" -v t="$t1" 'BEGIN { if (n == 1) printf "| 1 | %.1f ms | - |", w; else printf "| %d | %.1f ms | %.3f ms |", n, w, (w - t) / (n - 1) }')"
done
say ""
say "Grids: 100 J1-like slots, all $cores threads. added per slot and 1000 boxes: (time - time on"
say "72 x 36) / 100 / (boxes - 2592) x 1000."
say ""
say "| grid | eqmap | added per slot and 1000 boxes |"
say "|---|---|---|"
cmds=()
grids=("72 36 5" "144 72 2.5" "360 180 1" "720 361 0.5")
for g in "${grids[@]}"; do
  read -r im jm dl <<< "$g"
  input="1,17,1990,2010,1951,1980,1500,$im,$jm,0,$dl"
  for k in $(seq 2 100); do input+=$'\n'"1 17 $((1881 + k)) $((1885 + k)) 1951 1980"; done
  mkjob "grid-$im" "$input"
  cmds+=("$im x $jm=cd $root/grid-$im && EQMAP_THREADS= $exe < stdin.txt")
done
race "$root/grids.csv" "$(printf "$root/grid-%s " 72 144 360 720)" "${cmds[@]}"
t1=
k=0
for g in "${grids[@]}"; do
  read -r im jm dl <<< "$g"
  k=$((k + 1)); w=$(sed -n ${k}p "$root/grids.csv")
  [ -z "$t1" ] && t1=$w
  say "$(awk -v g="$im x $jm" -v w="$w" -v t="$t1" -v b="$((im * jm))" 'BEGIN { if (b == 2592) printf "| %s | %.1f ms | - |", g, w; else printf "| %s | %.1f ms | %.4f ms |", g, w, (w - t) / 100 / ((b - 2592) / 1000) }')"
done
say ""
say "Threads (EQMAP_THREADS): J1, J4 and J6, one invocation per job."
say ""
say "| threads | J1 | J4 | J6 |"
say "|---|---|---|---|"
threads=(1 2 4 "$cores")
for j in J1 J4 J6; do
  cmds=()
  for t in "${threads[@]}"; do cmds+=("$t=cd $root/$j && EQMAP_THREADS=$t $exe < stdin.txt"); done
  race "$root/threads-$j.csv" "$root/$j" "${cmds[@]}"
done
k=0
for t in "${threads[@]}"; do
  k=$((k + 1))
  row="| $t"
  for j in J1 J4 J6; do row+=" | $(awk '{ printf "%.1f", $1 }' <<< "$(sed -n ${k}p "$root/threads-$j.csv")") ms"; done
  say "$row |"
done
say ""
say "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
say ""

# Many maps from inputs read once (bench/batch.cpp, on the public API): the demo job a hundred
# times in one process from the files read once, against a hundred runs of eqmap and against
# the files read a hundred times (eqmap-floor reading them, no output), in one invocation.
batch=$build/eqmap-batch
if [ -x "$batch" ]; then
  mkjob demo "1 17 1990 2010 1951 1980 250.4 360 180 0 1"
  d=$root/demo
  mkdir -p "$d/batch-out"
  n=100
  brun=${BENCH_BATCH_RUNS:-5}
  hyperfine --style none --warmup 1 --runs "$brun" --export-csv "$root/batch.csv.raw" \
    --prepare "rm -f $d/out_data $d/grid.txt $d/zonal.txt $d/batch-out/*" \
    -n runs "cd $d && for i in \$(seq $n); do $exe < stdin.txt > /dev/null; done" \
    -n batch "cd $d && $batch --maps $n $data batch-out < stdin.txt" \
    -n reads "cd $d && for i in \$(seq $n); do $floor -i TS_DATA -i SST_DATA; done" \
    > /dev/null 2>> "$root/hyperfine.log"
  awk -F, 'NR > 1 { printf "%.1f\n", $4 * 1000 }' "$root/batch.csv.raw" > "$root/batch.csv"
  rm -f "$root/batch.csv.raw"
  runs_ms=$(sed -n 1p "$root/batch.csv") batch_ms=$(sed -n 2p "$root/batch.csv") reads_ms=$(sed -n 3p "$root/batch.csv")
  say "## Many maps from inputs read once"
  say ""
  say "The demo job $n times: as $n runs of eqmap, and in one process from the files read once"
  say "(eqmap-batch, through the public API). One hyperfine invocation, medians of $brun."
  say ""
  say "| $n runs of eqmap | $n maps from inputs read once | difference | the files read $n times (eqmap-floor) |"
  say "|---|---|---|---|"
  say "$(awk -v r="$runs_ms" -v b="$batch_ms" -v f="$reads_ms" -v n="$n" 'BEGIN { printf "| %.0f ms | %.0f ms | %.0f ms, %.1f ms a run | %.0f ms, %.1f ms a read |", r, b, r - b, (r - b) / (n - 1), f, f / n }')"
  say ""
fi

# What the Python package pays against the same work in C++ (python/, bench/python_maps.py): the
# demo files opened (eqmap.open, Inputs::open) against the floor of reading them, and the demo
# map made from them (Inputs.maps and its values, make_maps into a MapSet), each the median of
# its rounds, the rounds of the two taken in turn. Needs the package built and Debian's Python
# with xarray.
pymaps=$root/python_maps
if [ -d "$build/python/eqmap" ] && /usr/bin/python3 -c 'import xarray' 2> /dev/null; then
  mkdir -p "$pymaps"
  fresh "$pymaps"
  printf '%s\n' "1 17 1990 2010 1951 1980 250.4 360 180 0 1" > "$pymaps/stdin.txt"
  : > "$pymaps/times"
  for _ in 1 2 3 4 5; do
    echo "cpp $("$batch" --times --reads 5 --maps 20 "$pymaps" < "$pymaps/stdin.txt")" >> "$pymaps/times"
    echo "py $(PYTHONPATH=$build/python OPENBLAS_NUM_THREADS=1 /usr/bin/python3 \
      "$(dirname "$0")/python_maps.py" 5 20 "$pymaps" < "$pymaps/stdin.txt")" >> "$pymaps/times"
  done
  "$floor" --pagecache "$pymaps/TS_DATA" "$pymaps/SST_DATA" > "$pymaps/pagecache"
  floor_ms=$(sed -n 's/.*read in \([0-9.]*\) ms.*/\1/p' "$pymaps/pagecache" | awk '{ s += $1 } END { print s }')
  say "## Maps from Python"
  say ""
  say "The demo files (fresh copies) opened and the demo map made from them, in C++ (eqmap-batch"
  say "--times: Inputs::open, make_maps into a MapSet) and from Python (bench/python_maps.py:"
  say "eqmap.open, Inputs.maps and the values of its variables), medians of 5 rounds of each, taken"
  say "in turn (each round's figure the median of 5 opens and 20 maps). The floor of reading: the"
  say "two files read by eqmap-floor (the median of 5 reads of each, added)."
  say ""
  say "| | open the files | the floor of reading them | the demo map | above C++ |"
  say "|---|---|---|---|---|"
  say "$(awk -v f="$floor_ms" '
    function med(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    $1 == "cpp" { cr[++nc] = $3; cm[nc] = $5 }
    $1 == "py" { pr[++np] = $3; pm[np] = $5 }
    END {
      c = med(cm, nc); p = med(pm, np)
      printf "| C++ | %.1f ms | %.1f ms | %.2f ms | |\n", med(cr, nc), f, c
      printf "| Python | %.1f ms | %.1f ms | %.2f ms | %.2f ms |", med(pr, np), f, p, p - c
    }' "$pymaps/times")"
  say ""
fi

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
