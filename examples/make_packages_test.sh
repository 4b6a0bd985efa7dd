#!/bin/sh
# make_packages_test.sh SOURCE_DIR
# Each make target installs what it needs, as the README says: make demo and make serve the
# build's packages (with what the demo's picture needs) and none of the tests' alone (the
# browser, selenium, pytest, Dask, the tools the tests read files with); make python also
# xarray; make test all of them. Read from the package list of each target's deps step, as
# make -n shows it (nothing is run or installed).
set -eu
src=$1
fail=0
packages() { make -n -C "$src" --no-print-directory "$1" BUILD=/nonexistent-build 2>/dev/null |
               sed -n 's/.*for p in \([^;]*\);.*/\1/p' | head -n 1; }
has() { case " $1 " in *" $2 "*) return 0 ;; esac; return 1; }
build="g++ cmake libgtest-dev libnetcdf-dev libcairo2-dev pkg-config fonts-dejavu-core libproj-dev pybind11-dev"
tests="netcdf-bin cdo python3-xarray gdal-bin udunits-bin chromium chromium-driver python3-selenium python3-netcdf4 python3-pytest python3-distributed groff-base"
for target in demo serve python test; do
  list=$(packages "$target")
  [ -n "$list" ] || { echo "FAIL: make -n $target shows no package list" >&2; fail=1; continue; }
  for p in $build; do has "$list" "$p" || { echo "FAIL: make $target: no $p" >&2; fail=1; }; done
  for p in $tests; do
    want=no
    [ "$target" = test ] && want=yes
    [ "$target" = python ] && [ "$p" = python3-xarray ] && want=yes
    got=no
    has "$list" "$p" && got=yes
    [ "$got" = "$want" ] || { echo "FAIL: make $target: $p listed: $got" >&2; fail=1; }
  done
done
exit $fail
