# Quick start: `make demo` builds eqmap, writes sample data into demo/ and makes a map there;
# `make test` builds everything and runs every test. Both install what is missing from
# Debian's packages first when run as root, each what it needs: the build's packages, and for
# make test the tests' too.

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# What the build needs, which every target installs: the compiler and CMake, GoogleTest and
# Google Benchmark; NetCDF for eqmap-import and eqmap-view (libnetcdf-dev); Cairo for the
# viewer's pictures, with pkg-config and a font for their text, and PROJ for their projections
# (libproj-dev); Boost.Beast (header-only, libboost-dev) and zlib for eqmap-serve; pybind11 and
# Python's headers for the Python package (python/).
PACKAGES = g++ cmake make libgtest-dev libbenchmark-dev
PACKAGES += libnetcdf-dev libcairo2-dev pkg-config fonts-dejavu-core libproj-dev
PACKAGES += libboost-dev zlib1g-dev
PACKAGES += pybind11-dev python3-dev
# What the tests need besides, which make test installs too: the viewer's and the importer's
# tests use ncgen and ncdump (netcdf-bin) and cdo and read the files back with xarray
# (python3-xarray), GDAL (gdal-bin) and udunits2 (udunits-bin); eqmap-serve's tests drive the
# page in headless Chromium with selenium and run the README's examples with curl; the Python package's tests open the viewer's files
# with netCDF4 and run under pytest, and the README's ensemble runs on a Dask cluster.
TEST_PACKAGES = netcdf-bin cdo python3-xarray gdal-bin udunits-bin
TEST_PACKAGES += chromium chromium-driver python3-selenium curl
TEST_PACKAGES += python3-netcdf4 python3-pytest python3-distributed
# The man pages' test formats them with groff.
TEST_PACKAGES += groff-base
# What the Python package needs to run, which make python installs: xarray (and numpy with it).
PYTHON_PACKAGES = python3-xarray
BENCH_PACKAGES = hyperfine

# make deb: the Debian packages (debian/), built with their tests and checked by lintian.
DEB_BUILD ?= build-deb
DEB_PACKAGES = dpkg-dev debhelper dh-python lintian man-db

FUZZ_BUILD ?= build-fuzz
SECONDS ?= 60
FUZZ_PACKAGES = clang-14 libclang-rt-14-dev

.PHONY: all deps build demo serve test install python deb bench fuzz clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages:$$missing (run as root, or install them, then retry)"; exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	mkdir -p demo
	$(BUILD)/eqmap-mkdata demo
	cd demo && ../$(BUILD)/eqmap < ../examples/annual-anomaly.txt
	cd demo && ../$(BUILD)/eqmap-view --settings ../examples/annual-anomaly.txt --info \
	  --netcdf map.nc --projection robinson --png map.png out_data
	@echo
	@echo "Sample inputs: demo/TS_DATA, demo/SST_DATA"
	@echo "Map records:   demo/out_data   listings: demo/grid.txt, demo/zonal.txt"
	@echo "The map:       demo/map.nc (NetCDF)   demo/map.png (picture)"

# make serve: eqmap-serve over the demo data (made as make demo makes them when missing) at
# http://127.0.0.1:8080/ until Ctrl-C.
serve: build
	@[ -f demo/TS_DATA ] && [ -f demo/SST_DATA ] || { mkdir -p demo && $(BUILD)/eqmap-mkdata demo; }
	$(BUILD)/eqmap-serve --data demo

test: PACKAGES += $(TEST_PACKAGES)
test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

# make install [PREFIX=P] [DESTDIR=D]: the programs, the library and its headers, the CMake
# package, the pkg-config file, the land mask, the man pages and the Python package, below P
# (default: the configured CMAKE_INSTALL_PREFIX, /usr/local).
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# make python: the package eqmap for the interpreter the build uses (/usr/bin/python3 unless
# configured with -DPython3_EXECUTABLE=...), into its user site directory (or its virtual
# environment's, or -DEQMAP_PYTHON_SITE=DIR); it says which, and refuses an interpreter that has
# no numpy or xarray.
python: PACKAGES += $(PYTHON_PACKAGES)
python: build
	cmake --install $(BUILD) --component python

# make deb: the packages eqmap, libeqmap-dev and python3-eqmap, built by dpkg-buildpackage from a
# copy of the tracked files in $(DEB_BUILD)/eqmap (the tests run once, JOBS at a time), then
# lintian, which must report no error. The .deb files are left in $(DEB_BUILD)/. As root it
# installs the packaging tools and the packages' build dependencies first.
deb:
	@$(MAKE) --no-print-directory deps PACKAGES="$(DEB_PACKAGES)"
	@dpkg-checkbuilddeps >/dev/null 2>&1 || { \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq ./ ; \
	  else dpkg-checkbuilddeps; exit 1; fi; }
	rm -rf $(DEB_BUILD) && mkdir -p $(DEB_BUILD)/eqmap
	git ls-files -z --cached --others --exclude-standard | \
	  tar --null --ignore-failed-read -T - -cf - | tar -xf - -C $(DEB_BUILD)/eqmap
	cd $(DEB_BUILD)/eqmap && dpkg-buildpackage -us -uc -b -j$(JOBS)
	lintian --fail-on error $(DEB_BUILD)/eqmap_*.changes

# make bench: whole runs of the jobs J1-J6 against this machine's floor, the scaling table and
# the micro-benchmarks (bench/run-bench.sh), then eqmap-serve's load test with 64 and 256
# clients over every format of the full sample data; also installs hyperfine.
bench: PACKAGES += $(BENCH_PACKAGES)
bench: build
	bash bench/run-bench.sh $(BUILD)
	for c in 64 256; do /usr/bin/python3 apps/eqmap-serve/tests/load_test.py $(BUILD) --full \
	  --clients $$c --requests 4000 --maps 24 --seconds 120 || exit 1; done

# make fuzz SECONDS=N: builds the fuzz targets with clang and runs each for N seconds.
fuzz:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGES) $(FUZZ_PACKAGES)"
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DEQMAP_FUZZ=ON -DEQMAP_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run $(FUZZ_BUILD) $(SECONDS)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(DEB_BUILD) demo
