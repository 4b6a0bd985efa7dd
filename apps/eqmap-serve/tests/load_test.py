"""A load test of eqmap-serve on the loopback address: many concurrent clients over a mix of
maps asked before (cached) and new ones, every answer compared with the out_data that eqmap
writes for the same settings; it stops by itself after a number of requests or seconds.
Prints maps per second, the 50th and 99th percentiles of the latency and the server's peak
memory; fails only on a wrong, lost or refused answer.

usage: load_test.py BINDIR [--clients N] [--requests N] [--seconds S] [--maps N] [--full]"""

import argparse
import random
import sys
import tempfile
import threading
import time

import servekit


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bindir")
    ap.add_argument("--clients", type=int, default=64)
    ap.add_argument("--requests", type=int, default=640)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--maps", type=int, default=24, help="distinct maps of the mix")
    ap.add_argument("--full", action="store_true", help="the full sample data, not --small")
    a = ap.parse_args()

    programs = servekit.Programs(a.bindir)
    tmp = tempfile.mkdtemp(prefix="eqmap-serve-load.")
    try:
        data = programs.sample_data(tmp + "/data", small=not a.full)
        # The mix: anomalies and trends of several periods on two grids; the expected bytes
        # of each are eqmap's own out_data for the settings of README.md's table.
        mix = []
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
            run = programs.cli_files(data, rec)
            with open(run + "/out_data", "rb") as f:
                mix.append((q, f.read()))
            servekit.cleanup(run)

        server = servekit.Server(programs, data, "--queue", str(a.clients * 2))
        lock = threading.Lock()
        latencies, failures = [], []
        issued = [0]
        deadline = time.monotonic() + a.seconds
        rng = random.Random(1)
        # Each client takes the next request of one shared sequence: mostly the first maps of
        # the mix (cached after their first answer), now and then a later, new one.
        seq = [rng.randrange(a.maps if rng.random() < 0.3 else max(1, a.maps // 4))
               for _ in range(a.requests)]

        def client():
            while True:
                with lock:
                    if issued[0] >= a.requests or time.monotonic() > deadline:
                        return
                    k = seq[issued[0]]
                    issued[0] += 1
                q, want = mix[k]
                t0 = time.monotonic()
                try:
                    status, _, body = server.get("/api/out_data?" + q, timeout=120)
                except Exception as e:  # a lost answer
                    status, body = -1, repr(e).encode()
                dt = time.monotonic() - t0
                with lock:
                    latencies.append(dt)
                    if status != 200 or body != want:
                        failures.append((q, status, body[:120]))

        t0 = time.monotonic()
        threads = [threading.Thread(target=client) for _ in range(a.clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        wall = time.monotonic() - t0
        peak = server.peak_kib()
        rc = server.stop()
        latencies.sort()
        n = len(latencies)
        pct = lambda p: latencies[min(n - 1, int(p * n))] * 1000 if n else 0
        print("eqmap-serve load: %d clients, %d requests (%d distinct maps) in %.2f s: "
              "%.1f maps/s, latency p50 %.1f ms, p99 %.1f ms, peak memory %.1f MiB"
              % (a.clients, n, a.maps, wall, n / wall if wall else 0, pct(0.5), pct(0.99),
                 peak / 1024))
        for f in failures[:10]:
            print("wrong answer:", f)
        if failures or rc != 0:
            print("load_test: %d wrong or lost answers, server status %s" % (len(failures), rc))
            sys.exit(1)
    finally:
        servekit.cleanup(tmp)


if __name__ == "__main__":
    main()
