#!/bin/sh
# pages_test.sh PAGES_DIR BUILD_DIR VERSION PROGRAM...
# Every page in PAGES_DIR (*.1, *.3) formats with groff's man macros without a warning (all
# of them on, as man --warnings and lintian ask) and has the sections NAME, SYNOPSIS,
# DESCRIPTION and SEE ALSO, its NAME line naming the page; each PROGRAM of BUILD_DIR has a
# page, which names every option its --help lists; and each PROGRAM --version says
# "PROGRAM VERSION".
set -u
pages=$1 build=$2 version=$3
shift 3
fail=0
bad() { printf 'FAIL: %s\n' "$*" >&2; fail=1; }
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

for page in "$pages"/*.1 "$pages"/*.3; do
  name=$(basename "$page" | sed 's/\.[0-9]$//')
  LC_ALL=C.UTF-8 groff -man -ww -Tutf8 -P-cbou "$page" > "$out" 2> "$err" ||
    bad "$page: groff ended with status $?"
  [ -s "$err" ] && bad "$page: $(cat "$err")"
  for section in NAME SYNOPSIS DESCRIPTION 'SEE ALSO'; do
    grep -q "^$section\$" "$out" || bad "$page: no section $section"
  done
  grep -A1 "^NAME$" "$out" | grep -Eq "^ *$name +- " || bad "$page: its NAME line does not name $name"
done

for p in "$@"; do
  page=$pages/$p.1
  [ -f "$page" ] || { bad "$p has no page $page"; continue; }
  # The page's source with its escaped minus signs as the program writes them.
  text=$(sed 's/\\-/-/g' "$page")
  for option in $("$build/$p" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    printf '%s\n' "$text" | grep -q -- "$option\\b" || bad "$page does not name $p's option $option"
  done
  said=$("$build/$p" --version) || bad "$p --version: status $?"
  [ "$said" = "$p $version" ] || bad "$p --version says '$said', not '$p $version'"
done

[ $fail = 0 ] && echo "man pages: every check passed"
exit $fail
