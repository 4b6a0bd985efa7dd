"""eqmap-serve over HTTP on the loopback address: what the HTTP layer refuses (over-long
request lines, many parameters, methods, slow senders), the same refusals of settings as the
handlers give, 503 with Retry-After when the workers and the queue are full and beyond the
connections served at once, and a server that answers on after all of them.

usage: http_test.py BINDIR [--memory-limit-mib N]"""

import json
import socket
import sys
import tempfile
import threading
import time

import servekit

YEARS = "year1=1990&year2=2010"
OK = YEARS + "&grid=5"


def check(cond, what):
    if not cond:
        raise AssertionError(what)


raw_exchange = servekit.raw_exchange


def table(server):
    """Each bad request with its status and message, over HTTP."""
    cases = [
        ("/api/map?year1=19x0&year2=2010", 400, "year1",
         "year1: the first year '19x0' is not a whole number"),
        ("/api/map?year1=1990%202000&year2=2010", 400, "year1", "'1990 2000' is not a whole"),
        ("/api/map?year1=1990%00&year2=2010", 400, "year1", "'1990\\x00' is not a whole"),
        ("/api/map?year1=..%2F..%2Fetc%2Fpasswd&year2=2010", 400, "year1",
         "'../../etc/passwd' is not a whole number"),
        ("/api/netcdf?" + OK + "&data=%2Fetc", 400, "data", "unknown parameter 'data'"),
        ("/api/map?" + YEARS + "&grid=custom&im=721&jm=36&dlat=5", 400, "im",
         "is out of range"),
        ("/api/map?" + YEARS + "&grid=custom&im=720&jm=361&dlat=0.5", 400, "im",
         "more than the 64800 this server makes"),
        ("/api/map?series=1&year1=1880&year2=2025&grid=5", 400, "series",
         "146 maps, more than the 100"),
        ("/api/map?" + OK + "&" + "&".join("x%d=1" % k for k in range(50)), 400, "",
         "parameters, more than 40"),
        ("/api/map?" + OK + "&pad=" + "x" * 5000, 414, "",
         "the query string is longer than 4096 characters"),
    ]
    for path, status, field, message in cases:
        got, _, body = server.get(path)
        check(got == status, "%s: status %d, not %d: %s" % (path[:80], got, status, body[:200]))
        j = json.loads(body)
        check(j["field"] == field, "%s: field %r, not %r" % (path[:80], j["field"], field))
        check(message in j["error"], "%s: %r is not in %r" % (path[:80], message, j["error"]))
    # The HTTP layer's own limits: a request line beyond 8192 bytes, an unknown page, a method
    # the server does not take.
    got, _, _ = server.get("/api/map?" + OK + "&pad=" + "x" * 9000)
    check(got == 414, "a request line of 9000 bytes: %d" % got)
    check(server.get("/etc/passwd")[0] == 404, "/etc/passwd is not a page")
    check(server.get("/api/..%2F..%2Fetc%2Fpasswd")[0] == 404, "no file comes from a path")
    reply = raw_exchange(server.port, b"DELETE /api/data HTTP/1.1\r\nHost: x\r\n\r\n")
    check(reply.startswith(b"HTTP/1.1 4"), "DELETE: " + repr(reply[:40]))
    reply = raw_exchange(server.port, b"GARBAGE\r\n\r\n")
    check(reply.startswith(b"HTTP/1.1 400"), "a malformed request line: " + repr(reply[:40]))
    # Headers without end: cut at the limit of their size.
    reply = raw_exchange(server.port, b"GET /api/data HTTP/1.1\r\nX: " + b"y" * 20000)
    check(not reply.startswith(b"HTTP/1.1 200"), "endless header: " + repr(reply[:40]))


def slow_senders(server, timeout):
    """A client that sends half a request and then nothing is cut off after the timeout, and
    meanwhile the others are served."""
    t0 = time.monotonic()
    results = []

    def slow():
        results.append(raw_exchange(server.port, b"GET /api/data HTTP/1.1\r\nHost: x\r\n",
                                    wait=timeout + 10))

    threads = [threading.Thread(target=slow) for _ in range(8)]
    for t in threads:
        t.start()
    time.sleep(0.2)
    check(server.get("/api/data")[0] == 200, "served while slow senders wait")
    for t in threads:
        t.join()
    took = time.monotonic() - t0
    for r in results:
        check(b"<still open>" not in r, "a slow sender was not cut off")
        check(not r.startswith(b"HTTP/1.1 200"), "a half request was answered: " + repr(r[:40]))
    check(took < timeout + 10, "slow senders were cut off after %.1f s" % took)


def connections(programs, data, limit):
    """--connections 2: with two connections open, a third is answered 503 with Retry-After
    at once (and closed); once one of the two is closed, a new one is served."""
    server = servekit.Server(programs, data, "--connections", "2", "--timeout", "5",
                             memory_limit_mib=limit)
    try:
        held = []
        for _ in range(2):
            s = socket.create_connection(("127.0.0.1", server.port))
            s.sendall(b"GET /api/data HTTP/1.1\r\nHost: x\r\n\r\n")
            s.settimeout(10)
            got = s.recv(65536)
            check(got.startswith(b"HTTP/1.1 200"), "one of the two: " + repr(got[:40]))
            held.append(s)  # kept alive, open
        reply = raw_exchange(server.port, b"GET /api/data HTTP/1.1\r\nHost: x\r\n\r\n", wait=10)
        (status, headers, body), = servekit.responses(reply)
        check(status == 503, "the third connection: %d" % status)
        check(headers.get("retry-after") == "2", "503 without Retry-After: %r" % headers)
        check(headers.get("connection") == "close", "a 503 that does not close: %r" % headers)
        check(json.loads(body)["status"] == 503, body)
        held.pop().close()
        for _ in range(50):  # the server sees the close at once, or nearly
            status = server.get("/api/data")[0]
            if status == 200:
                break
            time.sleep(0.1)
        check(status == 200, "after a close: %d" % status)
        for s in held:
            s.close()
    finally:
        check(server.stop() == 0, "the server ends normally on SIGTERM")


def busy(programs, data, limit):
    """One worker and no queue: of many new maps asked at once some are refused with 503 and
    Retry-After; the others are made; none is lost."""
    server = servekit.Server(programs, data, "--workers", "1", "--queue", "0",
                             memory_limit_mib=limit)
    try:
        got = [None] * 16

        def ask(k):
            got[k] = server.get("/api/map?year1=%d&year2=2010&grid=2" % (1950 + k))

        threads = [threading.Thread(target=ask, args=(k,)) for k in range(16)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        statuses = sorted(g[0] for g in got)
        check(set(statuses) <= {200, 503}, "statuses %s" % statuses)
        check(503 in statuses and 200 in statuses, "statuses %s" % statuses)
        for status, headers, body in got:
            if status == 503:
                check(headers.get("Retry-After") == "2", "503 without Retry-After")
                check("busy" in json.loads(body)["error"], body)
            else:
                check(len(json.loads(body)["maps"]) == 1, body[:100])
        # Once the others are done, the refused ones are made.
        for k in range(16):
            if got[k][0] == 503:
                status = server.get("/api/map?year1=%d&year2=2010&grid=2" % (1950 + k))[0]
                check(status == 200, "retried: %d" % status)
    finally:
        check(server.stop() == 0, "the server ends normally on SIGTERM")


def main():
    limit, argv = servekit.memory_limit_arg(sys.argv)
    programs = servekit.Programs(argv[1])
    tmp = tempfile.mkdtemp(prefix="eqmap-serve-http.")
    try:
        data = programs.sample_data(tmp + "/data")
        timeout = 2
        server = servekit.Server(programs, data, "--timeout", str(timeout), "--max-boxes",
                                 "64800", "--max-maps", "100", memory_limit_mib=limit)
        try:
            table(server)
            slow_senders(server, timeout)
            # It answers on after all of them, with the right map.
            status, _, body = server.get("/api/map?" + OK)
            check(status == 200 and json.loads(body)["maps"][0]["boxes"] > 0, body[:200])
            check(server.proc.poll() is None, "the server is running")
        finally:
            check(server.stop() == 0, "the server ends normally on SIGTERM")
        busy(programs, data, limit)
        connections(programs, data, limit)
    finally:
        servekit.cleanup(tmp)
    print("http_test: all passed")


if __name__ == "__main__":
    main()
