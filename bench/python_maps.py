#!/usr/bin/env python3
"""python_maps.py READS MAPS DATA_DIR < settings: what the Python package pays, for make bench.

Opens DATA_DIR with eqmap.open READS times and makes the maps of the settings MAPS times from
the inputs opened last (Inputs.maps: the xarray.Dataset, its values read once), and writes the
median times in milliseconds on one line, "read R make M", as eqmap-batch --times does for the
same work in C++ (make_maps into a MapSet). The package is the one on PYTHONPATH.
"""

import statistics
import sys
import time

import eqmap


def main():
    reads, maps, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    settings = sys.stdin.read()
    read_ms, make_ms = [], []
    data = None
    for _ in range(reads):
        data = None
        t0 = time.perf_counter()
        data = eqmap.open(folder)
        read_ms.append((time.perf_counter() - t0) * 1e3)
    for _ in range(maps):
        t0 = time.perf_counter()
        ds = data.maps(settings)
        for v in ds.data_vars.values():
            v.values  # the maps' values as a user takes them
        make_ms.append((time.perf_counter() - t0) * 1e3)
    print(f"read {statistics.median(read_ms):.3f} make {statistics.median(make_ms):.3f}")


if __name__ == "__main__":
    main()
