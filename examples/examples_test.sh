#!/bin/sh
# examples_test.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR [with-netcdf-tools|without-netcdf-tools]
# Runs every examples/*.sh with sh, as the README shows them, in SCRATCH_DIR laid out like the
# repository after `make demo` (build/eqmap, eqmap-mkdata, eqmap-view and eqmap-import,
# examples/, demo/ with the sample data), and checks each one's exit status, standard error
# and the files it writes.
# Also checks that each example block of the README is exactly its file in examples/, that the
# demo's input (examples/annual-anomaly.txt) is the data of examples/annual-anomaly.sh, and that
# the two examples of eqmap --help run.
set -eu
build=$1 src=$2 scratch=$3 tools=${4:-with-netcdf-tools}
fail=0
say() { printf '%s\n' "$*" >&2; }
bad() { say "FAIL: $*"; fail=1; }

rm -rf "$scratch"
mkdir -p "$scratch/build" "$scratch/demo"
ln -s "$build/eqmap" "$scratch/build/eqmap"
ln -s "$build/eqmap-mkdata" "$scratch/build/eqmap-mkdata"
if [ "$tools" = with-netcdf-tools ]; then
  ln -s "$build/eqmap-view" "$scratch/build/eqmap-view"
  ln -s "$build/eqmap-import" "$scratch/build/eqmap-import"
fi
cp -R "$src/examples" "$scratch/examples"
"$build/eqmap-mkdata" "$scratch/demo" > /dev/null

# bytes NUMBER IM JM: the size of an out_data of NUMBER maps of IM x JM boxes.
bytes() { echo $(( $1 * (8 + 80 + 4 * $2 * $3) )); }
lines() { wc -l < "$1" | tr -d ' '; }

# run_case NAME SCRIPT MAPS IM JM LISTINGS: runs SCRIPT with sh from the scratch root, then
# checks status 0, an empty standard error, out_data of MAPS maps of IM x JM, and grid.txt and
# zonal.txt when LISTINGS is yes (absent otherwise).
run_case() {
  name=$1 maps=$3 im=$4 jm=$5 listings=$6
  rm -f "$scratch/demo/out_data" "$scratch/demo/grid.txt" "$scratch/demo/zonal.txt"
  status=0
  (cd "$scratch" && sh "$2") > "$scratch/stdout" 2> "$scratch/stderr" || status=$?
  [ "$status" = 0 ] || bad "$name: exit status $status"
  [ -s "$scratch/stderr" ] && bad "$name: standard error: $(cat "$scratch/stderr")"
  want=$(bytes "$maps" "$im" "$jm")
  got=none
  [ -f "$scratch/demo/out_data" ] && got=$(wc -c < "$scratch/demo/out_data" | tr -d ' ')
  [ "$got" = "$want" ] || bad "$name: out_data holds $got bytes, not $want ($maps maps of $im x $jm)"
  ranges=$(grep -c '^Range,Mean' "$scratch/stdout" || true)
  [ "$ranges" = "$maps" ] || bad "$name: $ranges report lines, not $maps"
  if [ "$listings" = yes ]; then
    [ "$(lines "$scratch/demo/grid.txt")" = $((2 + im * jm)) ] || bad "$name: grid.txt"
    [ "$(lines "$scratch/demo/zonal.txt")" = $((4 + jm)) ] || bad "$name: zonal.txt"
  else
    [ -e "$scratch/demo/grid.txt" ] && bad "$name: grid.txt written by a run of several maps"
  fi
  return 0
}

# run_tool NAME SCRIPT FILE...: runs SCRIPT with sh from the scratch root (the viewer's and the
# importer's examples), then checks status 0, an empty standard error and each FILE (under
# demo/) written and not empty.
run_tool() {
  name=$1 script=$2
  shift 2
  for f in "$@"; do rm -f "$scratch/demo/$f"; done
  status=0
  (cd "$scratch" && sh "$script") > "$scratch/stdout" 2> "$scratch/stderr" || status=$?
  [ "$status" = 0 ] || bad "$name: exit status $status"
  [ -s "$scratch/stderr" ] && bad "$name: standard error: $(cat "$scratch/stderr")"
  for f in "$@"; do [ -s "$scratch/demo/$f" ] || bad "$name: demo/$f was not written"; done
  return 0
}

# Every example, with what it must write. 1990-2010 against 1951-1980, one map; the DJF trend
# and the two maps of the broken trend; every fifth year from 1950 to 2010 (13 maps); one map.
checked=""
check() { checked="$checked $1"; run_case "$1" "examples/$1.sh" "$2" "$3" "$4" "$5"; }
check annual-anomaly 1 360 180 yes
check trend-and-broken-trend 3 180 90 no
check land-only-series 13 360 180 no
check ocean-january-deviation 1 180 90 yes
check four-threads 1 360 180 yes
checked="$checked view-formats import-round-trip"
if [ "$tools" = with-netcdf-tools ]; then
  run_tool view-formats examples/view-formats.sh map.nc map-1.png map.csv map-grid.nc
  grep -q '^1 .*_1990-2010_.* boxes ' "$scratch/stdout" || bad "view-formats: no line for map 1"
  run_tool import-round-trip examples/import-round-trip.sh land.nc ocean.nc mine/TS_DATA \
    mine/SST_DATA mine/out_data mine/grid.txt
  [ "$(wc -c < "$scratch/demo/mine/out_data" | tr -d ' ')" = "$(bytes 1 144 72)" ] ||
    bad "import-round-trip: demo/mine/out_data is not one map of 144 x 72"
fi

for f in "$src"/examples/*.sh; do
  name=$(basename "$f" .sh)
  case $name in examples_test | make_packages_test) continue ;; esac  # the tests themselves
  case " $checked " in *" $name "*) ;; *) bad "examples/$name.sh is not run by this test" ;; esac
  # The README block that follows the marker line of the file is the file.
  awk -v marker="<!-- examples/$name.sh -->" '
    $0 == marker { m = 1; next }
    m == 1 && /^```sh$/ { m = 2; next }
    m == 2 && /^```$/ { exit }
    m == 2 { print }' "$src/README.md" > "$scratch/block"
  if [ ! -s "$scratch/block" ]; then bad "README.md shows no block for examples/$name.sh"
  elif ! cmp -s "$scratch/block" "$f"; then bad "README.md's block differs from examples/$name.sh"
  fi
done
# No README block without its file.
for m in $(grep -o '<!-- examples/[^ ]*\.sh -->' "$src/README.md" | sed 's/<!-- examples\/\(.*\)\.sh -->/\1/'); do
  [ -f "$src/examples/$m.sh" ] || bad "README.md names examples/$m.sh, which does not exist"
done

# make demo feeds examples/annual-anomaly.txt: the same input as the README's first example.
awk '/<<.EOF.$/ { m = 1; next } /^EOF$/ { m = 0 } m' "$src/examples/annual-anomaly.sh" > "$scratch/demo-input"
cmp -s "$scratch/demo-input" "$src/examples/annual-anomaly.txt" ||
  bad "examples/annual-anomaly.txt is not the input of examples/annual-anomaly.sh"

# The examples of eqmap --help, with eqmap on the path, in the demo directory.
"$build/eqmap" --help | grep '| eqmap$' | sed 's/^ *//' > "$scratch/help-examples"
[ "$(lines "$scratch/help-examples")" = 2 ] || bad "eqmap --help shows $(lines "$scratch/help-examples") examples, not 2"
n=0
while IFS= read -r cmd; do
  n=$((n + 1))
  printf 'cd demo && PATH=../build:"$PATH" && %s\n' "$cmd" > "$scratch/help-example-$n.sh"
  case $n in
    1) run_case "help example 1" "help-example-1.sh" 1 360 180 yes ;;
    2) run_case "help example 2" "help-example-2.sh" 3 180 90 no ;;
  esac
done < "$scratch/help-examples"

[ "$fail" = 0 ] && rm -rf "$scratch"
exit "$fail"
