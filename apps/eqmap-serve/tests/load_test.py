"""A load test of eqmap-serve on the loopback address: many concurrent clients over every format
at once (the JSON of a map, its NetCDF file, CSV, out_data, and its picture in every
projection), a mix of answers asked before (cached) and new ones; every answer compared with
the files the command-line programs make for the same settings (out_data with eqmap's,
NetCDF, CSV and pictures with eqmap-view's, the JSON's numbers with eqmap-view --info). It
stops by itself after a number of requests or seconds. Prints answers per second, the 50th
and 99th percentiles of the latency and the server's peak memory; fails on a wrong, lost or
refused answer, or a server that did not live to the end.

usage: load_test.py BINDIR [--clients N] [--requests N] [--seconds S] [--maps N] [--full]
                           [--memory-limit-mib N]"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import sys
import tempfile
import threading
import time

import servekit

PROJECTIONS = ("plate", "robinson", "mollweide")


def expected(programs, data, q, rec):
    """The answers of the mix for one map: (path, check of the body) of each format, from the
    command-line programs' files."""
    views = ["--netcdf map.nc out_data", "--csv map.csv out_data", "--info out_data > info"]
    # The server's word "plate" is the viewer's plate-carree.
    views += ["--projection %s --png map-%s.png out_data" % ("plate-carree" if p == "plate" else p, p)
              for p in PROJECTIONS]
    run = programs.cli_files(data, rec, views)
    files = {}
    for name in ["out_data", "map.nc", "map.csv", "info"] + ["map-%s.png" % p for p in PROJECTIONS]:
        with open(os.path.join(run, name), "rb") as f:
            files[name] = f.read()
    servekit.cleanup(run)
    nc = servekit.without_time(files["map.nc"])
    info = files["info"].decode()
    m = re.match(r"1  (.*?)  (\d+) boxes  min (\S+)  max (\S+)  mean (\S+) (\S+)\n$", info)
    assert m, info
    title, boxes, lo, hi, mean, units = m.groups()

    def json_ok(b):
        j = json.loads(b)
        (mp,) = j["maps"]
        return (j["settings"] == rec and mp["title"] == title and mp["boxes"] == int(boxes) and
                mp["min"] == float(lo) and mp["max"] == float(hi) and mp["mean"] == float(mean)
                and mp["units"] == units)

    out = [("/api/map?" + q, json_ok),
           ("/api/out_data?" + q, lambda b: b == files["out_data"]),
           ("/api/netcdf?" + q, lambda b: servekit.without_time(b) == nc),
           ("/api/csv?" + q, lambda b: b == files["map.csv"])]
    for p in PROJECTIONS:
        want = files["map-%s.png" % p]
        out.append(("/api/png?%s&projection=%s" % (q, p), lambda b, want=want: b == want))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bindir")
    ap.add_argument("--clients", type=int, default=64)
    ap.add_argument("--requests", type=int, default=640)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--maps", type=int, default=12, help="distinct maps of the mix")
    ap.add_argument("--full", action="store_true", help="the full sample data, not --small")
    ap.add_argument("--memory-limit-mib", type=int, default=None)
    a = ap.parse_args()

    programs = servekit.Programs(a.bindir)
    tmp = tempfile.mkdtemp(prefix="eqmap-serve-load.")
    try:
        data = programs.sample_data(tmp + "/data", small=not a.full)
        # The maps: anomalies and trends of several periods on two grids, the settings record
        # of each as README.md's table defines it.
        maps = []
        periods = [("annual", 17), ("djf", 13), ("jja", 15), ("jan", 1)]
        for k in range(a.maps):
            name, code = periods[k % len(periods)]
            y1 = 1950 + k
            grid, dims = ("5", "72 36 0 5") if k % 2 else ("2", "180 90 0 2")
            if k % 3 == 2:
                q = "stat=trend&period=%s&year1=%d&year2=2010&ok=50&grid=%s" % (name, y1, grid)
                rec = "2 %d %d 2010 50 0 250.4 %s\n" % (code, y1, dims)
            else:
                q = "period=%s&year1=%d&year2=2010&grid=%s" % (name, y1, grid)
                rec = "1 %d %d 2010 1951 1980 250.4 %s\n" % (code, y1, dims)
            maps.append((q, rec))
        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            per_map = list(pool.map(lambda m: expected(programs, data, *m), maps))
        mix = [x for answers in per_map for x in answers]

        # Each client opens a connection a request; the server counts one until its own side
        # has closed it, so a client's next connection may come while its last still counts:
        # room for twice the clients (the connection limit itself is the hostile test's).
        server = servekit.Server(programs, data, "--queue", str(a.clients * 2),
                                 "--connections", str(max(128, 2 * a.clients)),
                                 memory_limit_mib=a.memory_limit_mib)
        lock = threading.Lock()
        latencies, failures = [], []
        issued = [0]
        deadline = time.monotonic() + a.seconds
        rng = random.Random(1)
        # Each client takes the next request of one shared sequence: mostly the answers of the
        # first quarter of the maps (cached after their first answer), now and then another.
        first = max(1, len(mix) // 4)
        seq = [rng.randrange(len(mix) if rng.random() < 0.3 else first)
               for _ in range(a.requests)]

        def client():
            while True:
                with lock:
                    if issued[0] >= a.requests or time.monotonic() > deadline:
                        return
                    k = seq[issued[0]]
                    issued[0] += 1
                path, ok = mix[k]
                t0 = time.monotonic()
                try:
                    status, _, body = server.get(path, timeout=120)
                except Exception as e:  # a lost answer
                    status, body = -1, repr(e).encode()
                dt = time.monotonic() - t0
                with lock:
                    latencies.append(dt)
                    if status != 200 or not ok(body):
                        failures.append((path, status, body[:120]))

        t0 = time.monotonic()
        threads = [threading.Thread(target=client) for _ in range(a.clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        wall = time.monotonic() - t0
        alive = server.alive()
        peak = server.peak_kib() if alive else 0
        rc = server.stop()
        latencies.sort()
        n = len(latencies)
        pct = lambda p: latencies[min(n - 1, int(p * n))] * 1000 if n else 0
        print("eqmap-serve load: %d clients, %d requests (%d maps x %d formats) in %.2f s: "
              "%.1f answers/s, latency p50 %.1f ms, p99 %.1f ms, peak memory %.1f MiB"
              % (a.clients, n, a.maps, len(mix) // len(maps), wall, n / wall if wall else 0,
                 pct(0.5), pct(0.99), peak / 1024))
        for f in failures[:10]:
            print("wrong answer:", f)
        if failures or not alive or rc != 0:
            print("load_test: %d wrong or lost answers, server %s, status %s"
                  % (len(failures), "alive" if alive else "dead", rc))
            sys.exit(1)
    finally:
        servekit.cleanup(tmp)


if __name__ == "__main__":
    main()
