# Quick start: `make demo` builds eqmap, writes sample data into demo/ and makes a map there;
# `make test` builds everything and runs every test. Both install what is missing from
# Debian's packages first when run as root.

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PACKAGES = g++ cmake make libgtest-dev libbenchmark-dev
# eqmap-import and eqmap-view read and write NetCDF (libnetcdf-dev); their tests use ncgen and
# ncdump (netcdf-bin) and cdo. eqmap-view draws with Cairo (with pkg-config and a font for the
# pictures' text) and projects the pictures with PROJ (libproj-dev). Its tests also read the
# files back with xarray (python3-xarray), GDAL (gdal-bin) and udunits2 (udunits-bin).
PACKAGES += libnetcdf-dev netcdf-bin cdo libcairo2-dev pkg-config fonts-dejavu-core libproj-dev
PACKAGES += python3-xarray gdal-bin udunits-bin
# eqmap-serve serves HTTP with Boost.Beast (header-only, in libboost-dev) and compresses with
# zlib; its tests drive the page in headless Chromium with selenium and run the README's
# examples with curl.
PACKAGES += libboost-dev zlib1g-dev curl chromium chromium-driver python3-selenium
# The Python package (python/): pybind11 and Python's headers; xarray opens the viewer's files
# with netCDF4 in its tests, run by pytest; the README's ensemble runs on a Dask cluster.
PACKAGES += pybind11-dev python3-dev python3-netcdf4 python3-pytest python3-distributed
BENCH_PACKAGES = hyperfine time

FUZZ_BUILD ?= build-fuzz
SECONDS ?= 60
FUZZ_PACKAGES = clang-14 libclang-rt-14-dev

.PHONY: all deps build demo serve test python bench fuzz clean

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

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

# make python: the package eqmap into the user's site directory (python3 -m site --user-site),
# or the folder that cmake -DEQMAP_PYTHON_SITE=DIR names.
python: build
	cmake --install $(BUILD) --component python

# make bench: whole runs of the jobs J1-J6 against this machine's floor, the scaling table and
# the micro-benchmarks (bench/run-bench.sh), then eqmap-serve's load test with 64 and 256
# clients over every format of the full sample data; also installs hyperfine and GNU time.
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
	rm -rf $(BUILD) $(FUZZ_BUILD) demo
