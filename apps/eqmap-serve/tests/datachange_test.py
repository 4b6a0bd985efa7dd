"""TS_DATA changed under a running eqmap-serve, while clients ask for a map all along: rewritten
in place by a writer that stalls halfway, truncated in place, deleted. No answer ever comes
from a file not whole: every 200 is eqmap's out_data of the old data or of the new, with the
ETag of the same data; the old data are served on while the file on the disk is not whole,
each case is logged, and a file deleted for longer than --stale is answered 503 with the
reason, until a whole file is back.

usage: datachange_test.py BINDIR"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import servekit

Q = "year1=1990&year2=2010&grid=5"
RECORD = "1 17 1990 2010 1951 1980 250.4 72 36 0 5\n"
STALE = 3  # --stale


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def wait_for(what, cond, seconds=20):
    t0 = time.monotonic()
    while not cond():
        check(time.monotonic() - t0 < seconds, "waited %d s for %s" % (seconds, what))
        time.sleep(0.1)


def main():
    programs = servekit.Programs(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="eqmap-serve-change.")
    try:
        old_dir = programs.sample_data(tmp + "/old")
        new_dir = tmp + "/new"
        os.makedirs(new_dir)
        subprocess.run([programs.mkdata, "--small", "--seed", "2", new_dir], check=True,
                       stdout=subprocess.DEVNULL)
        shutil.copy(old_dir + "/SST_DATA", new_dir)  # only TS_DATA changes
        answers = {}  # the out_data of each data, from eqmap itself
        for name, d in (("old", old_dir), ("new", new_dir)):
            run = programs.cli_files(d, RECORD)
            with open(run + "/out_data", "rb") as f:
                answers[name] = f.read()
            servekit.cleanup(run)
        check(answers["old"] != answers["new"], "the two data give different maps")
        with open(old_dir + "/TS_DATA", "rb") as f:
            old = f.read()
        with open(new_dir + "/TS_DATA", "rb") as f:
            new = f.read()

        data = tmp + "/served"
        os.makedirs(data)
        shutil.copy(old_dir + "/TS_DATA", data)
        shutil.copy(old_dir + "/SST_DATA", data)
        ts = data + "/TS_DATA"
        server = servekit.Server(programs, data, "--stale", str(STALE))
        try:
            try:
                run_cases(server, ts, old, new, answers)
            except AssertionError:
                print("the server's log:\n  " + "\n  ".join(server.log))
                raise
            check(server.alive(), "the server is running")
        finally:
            check(server.stop() == 0, "the server ends normally on SIGTERM")
    finally:
        servekit.cleanup(tmp)
    print("datachange_test: all passed")


def run_cases(server, ts, old, new, answers):
    seen = []  # (status, etag, body) of every answer, in order
    stop = threading.Event()

    def client():
        while not stop.is_set():
            status, headers, body = server.get("/api/out_data?" + Q)
            seen.append((status, headers.get("ETag"), body))
            time.sleep(0.02)

    threads = [threading.Thread(target=client) for _ in range(4)]
    for t in threads:
        t.start()

    def latest():
        return seen[-1] if seen else (None, None, None)

    def logged(text):
        return lambda: any(text in line for line in server.log)

    try:
        wait_for("a first answer", lambda: latest()[0] == 200)
        check(latest()[2] == answers["old"], "the old data's map")

        # Rewritten in place: the first half, a stall of three looks, then the rest.
        with open(ts, "wb") as f:
            f.write(new[:len(new) // 2])
            f.flush()
            wait_for("the half-written file logged", logged("TS_DATA in %s is not whole"
                                                            % os.path.dirname(ts)))
            time.sleep(2)
            f.write(new[len(new) // 2:])
        wait_for("the new data taken", lambda: latest()[2] == answers["new"])
        check(any("changed and were read again" in line for line in server.log), server.log)

        # Truncated in place: not taken, logged, the new data answered on.
        mark = len(server.log)
        os.truncate(ts, 100000)
        wait_for("the truncated file logged",
                 lambda: any("is not whole" in line for line in server.log[mark:]))
        n = len(seen)
        time.sleep(2)
        check(len(seen) > n and latest()[2] == answers["new"], "served on after the truncation")

        # Deleted: logged at once, served on until --stale passes, then 503 with the reason.
        mark = len(server.log)
        os.remove(ts)
        wait_for("the deletion logged",
                 lambda: any("TS_DATA: cannot open the file" in line
                             for line in server.log[mark:]))
        wait_for("503 after --stale", lambda: latest()[0] == 503, seconds=STALE + 10)
        status, headers, body = server.get("/api/out_data?" + Q)
        check(status == 503 and headers.get("Retry-After") == "2", "%d %r" % (status, headers))
        check("No such file or directory" in json.loads(body)["error"], body)

        # The whole file back: taken, answered again.
        with open(ts, "wb") as f:
            f.write(old)
        wait_for("the old data taken again", lambda: latest()[2] == answers["old"])
    finally:
        stop.set()
        for t in threads:
            t.join()

    # Every answer of a map is one of the two data's, each with the ETag it had: none from a
    # file half written or cut short.
    etags = {}
    for status, etag, body in seen:
        check(status in (200, 503), "status %d" % status)
        if status != 200:
            continue
        which = [k for k, v in answers.items() if v == body]
        check(which, "an answer of neither data (%d bytes)" % len(body))
        check(etags.setdefault(which[0], etag) == etag, "two ETags for the same data")
    check(etags["old"] != etags["new"], "the ETags change with the data")
    print("datachange_test: %d answers, every one of whole data; the log:" % len(seen))
    for line in server.log:
        print("  " + line)


if __name__ == "__main__":
    main()
