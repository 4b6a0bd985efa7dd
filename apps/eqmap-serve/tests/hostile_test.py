"""Hostile requests to eqmap-serve on the loopback address, each with the status it must get
(or the cut it must suffer at the deadline) and the server alive and right after it: many
ranges, many headers, trickled headers and bodies, a reader that takes a byte a second, 200
connections at once, gzip of a large body, half-closed sockets, pipelined requests; and, with a
limit of the address space, more requests at once than it leaves threads for. The server runs
under a limit of its address space (--memory-limit-mib), so that one that a request made grow
fails there and not on the machine; its peak memory is printed.

usage: hostile_test.py BINDIR [--memory-limit-mib N]"""

import fcntl
import gzip
import json
import socket
import struct
import sys
import tempfile
import termios
import threading
import time

import servekit

TIMEOUT = 2  # the server's --timeout
MAP = "/api/map?year1=1990&year2=2010&grid=5"
BIG_CSV = "/api/csv?year1=1990&year2=2010&grid=0.5"  # 259,200 lines
BIG_OUT = "/api/out_data?series=1&year1=1990&year2=2010&grid=0.5"  # 21 maps, 21 MB


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def request(path, *headers, method="GET"):
    return ("%s %s HTTP/1.1\r\nHost: x\r\n" % (method, path) +
            "".join(h + "\r\n" for h in headers) + "\r\n").encode()


def one(server, data, wait=10.0):
    """The single response to data: (status, headers, body)."""
    got = servekit.responses(servekit.raw_exchange(server.port, data, wait=wait))
    check(len(got) >= 1, "no answer to %r" % data[:80])
    return got[0]


def trickle(port, head, pieces, every):
    """Sends head, then each of pieces every `every` seconds until the server closes; returns
    (what came back, seconds from the first byte to the close, pieces sent)."""
    s = socket.create_connection(("127.0.0.1", port))
    t0 = time.monotonic()
    s.sendall(head)
    sent = 0
    got = b""
    s.settimeout(every)
    try:
        for p in pieces:
            try:
                b = s.recv(65536)
                if not b:
                    break
                got += b
            except socket.timeout:
                pass
            s.sendall(p)
            sent += 1
        s.settimeout(3 * TIMEOUT)
        while True:
            b = s.recv(65536)
            if not b:
                break
            got += b
    except (ConnectionResetError, BrokenPipeError, socket.timeout):
        pass
    took = time.monotonic() - t0
    s.close()
    return got, took, sent


def main():
    limit, argv = servekit.memory_limit_arg(sys.argv)
    programs = servekit.Programs(argv[1])
    tmp = tempfile.mkdtemp(prefix="eqmap-serve-hostile.")
    try:
        data = programs.sample_data(tmp + "/data")
        # --min-rate high: the deadline of an answer is --timeout, whatever its size.
        server = servekit.Server(programs, data, "--timeout", str(TIMEOUT), "--min-rate",
                                 "1000000", "--workers", "4", memory_limit_mib=limit)
        try:
            run(server)
            print("hostile_test: peak memory of the server %.1f MiB" % (server.peak_kib() / 1024))
            check(server.alive(), "the server is running")
        finally:
            check(server.stop() == 0, "the server ends normally on SIGTERM")
        # Under a limit of the address space (not with the sanitizers, which reserve more than
        # any such limit).
        if limit:
            memory_beyond_the_limit(programs, data)
            threads_beyond_the_limit(programs, data)
    finally:
        servekit.cleanup(tmp)
    print("hostile_test: all passed")


def vm_peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmPeak:"):
                return int(line.split()[1])
    return 0


def peak_of_one_map(programs, data, *options):
    """The peak address space in MiB of a server that has made one small map."""
    probe = servekit.Server(programs, data, *options)
    try:
        check(probe.get(MAP)[0] == 200, "the map")
        return vm_peak_kib(probe.proc.pid) // 1024
    finally:
        probe.stop()


def memory_beyond_the_limit(programs, data):
    """A server whose address space leaves 64 MiB beyond one small map, asked for a map of every
    month of 1880-2025 on 720 x 360 boxes (1752 maps, 1.8 GB of values): not the request's
    fault, it is told to try again (503 with Retry-After); a small map is made after it."""
    options = ("--max-work", str(1 << 40), "--max-maps", "2064")
    server = servekit.Server(programs, data, *options,
                             memory_limit_mib=peak_of_one_map(programs, data, *options) + 64)
    try:
        status, headers, body = server.get(
            "/api/map?series=0&period=jan&year1=1880&year2=2025&grid=0.5")
        check(status == 503 and headers.get("Retry-After") == "2",
              "a map beyond the memory: %d %r" % (status, body[:200]))
        check(server.get(MAP)[0] == 200, "the map after one beyond the memory")
        check(server.alive(), "the server died under the limit")
    finally:
        server.stop()


def threads_beyond_the_limit(programs, data):
    """A server whose address space leaves room for a few answering threads only, and 128
    connections that each ask for a map at once while one worker makes them one after the
    other: each request holds a thread while it waits, and the threads the system cannot start
    are waited for. Every request is answered, with its own map or, when the memory left runs
    short, told to try again (503 with Retry-After); the server lives."""
    options = ("--workers", "1", "--queue", "1000")
    # 64 MiB beyond the peak of one map: some eight threads' stacks, not 128.
    server = servekit.Server(programs, data, *options,
                             memory_limit_mib=peak_of_one_map(programs, data, *options) + 64)
    try:
        socks = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(128)]
        for k, s in enumerate(socks):
            s.sendall(request("/api/map?year1=1990&year2=2010&grid=custom&im=%d&jm=18" % (10 + k),
                              "Connection: close"))
        made = 0
        for k, s in enumerate(socks):
            got = servekit.read_to_close(s, 60)
            r = servekit.responses(got)
            check(r and (r[0][0] == 200 or (r[0][0] == 503 and r[0][1].get("retry-after"))),
                  "request %d under the limit: %r (the server alive: %s)" %
                  (k, got[-300:], server.alive()))
            made += r[0][0] == 200
            check(r[0][0] != 200 or json.loads(r[0][2])["grid"]["im"] == 10 + k,
                  "request %d: another map" % k)
        check(made > 0 and server.alive(), "%d maps made, the server alive: %s" %
              (made, server.alive()))
        # The threads started stay, holding their stacks: what is left of the address space
        # may no longer hold a map, but the server answers.
        check(server.get("/api/data")[0] == 200, "the data after")
    finally:
        server.stop()


def run(server):
    status, _, good_map = server.get(MAP)
    check(status == 200, "the map: %d" % status)
    status, _, csv = server.get(BIG_CSV)
    check(status == 200 and csv.startswith(b"record,"), "the large CSV: %d" % status)

    def alive_and_right(what):
        check(server.alive(), what + ": the server died")
        status, _, body = server.get(MAP)
        check(status == 200 and body == good_map, what + ": the map after it: %d" % status)

    # name, the request's bytes, the status it must get, a check of the answer
    cases = [
        # 500 ranges: ignored, the whole body once.
        ("500 ranges", request(BIG_CSV, "Range: bytes=" + ",".join(["0-"] * 500)), 200,
         lambda h, b: b == csv and "content-range" not in h),
        ("one range", request(BIG_CSV, "Range: bytes=10-19"), 206,
         lambda h, b: b == csv[10:20] and h["content-range"] == "bytes 10-19/%d" % len(csv)),
        ("a suffix range", request(BIG_CSV, "Range: bytes=-7"), 206, lambda h, b: b == csv[-7:]),
        ("a range beyond the end", request(BIG_CSV, "Range: bytes=%d-" % len(csv)), 416,
         lambda h, b: h["content-range"] == "bytes */%d" % len(csv)),
        ("a range of another version", request(BIG_CSV, "Range: bytes=0-9", 'If-Range: "x"'), 200,
         lambda h, b: b == csv),
        ("100 header fields", request(MAP, *["X-%d: y" % k for k in range(99)]), 200,
         lambda h, b: b == good_map),
        ("101 header fields", request(MAP, *["X-%d: y" % k for k in range(100)]), 431,
         lambda h, b: h.get("connection") == "close"),
        ("a header field of 20 KB", request(MAP, "X: " + "y" * 20000), 431, None),
        ("a request line of 9 KB", request(MAP + "&pad=" + "x" * 9000), 414, None),
        ("a body on a GET", request(MAP, "Content-Length: 3") + b"abc", 200,
         lambda h, b: b == good_map),
        ("a body of 5 KB", request(MAP, "Content-Length: 5000") + b"a" * 5000, 413, None),
        ("DELETE", request("/api/data", method="DELETE"), 405,
         lambda h, b: h.get("allow") == "GET, HEAD"),
        ("HEAD", request(MAP, method="HEAD"), 200,
         lambda h, b: b == b"" and int(h["content-length"]) == len(good_map)),
        ("no HTTP", b"GARBAGE\r\n\r\n", 400, None),
        ("gzip of a large body", request(BIG_CSV, "Accept-Encoding: gzip"), 200,
         lambda h, b: h["content-encoding"] == "gzip" and gzip.decompress(b) == csv),
    ]
    for name, data, want, ok in cases:
        status, headers, body = one(server, data)
        check(status == want, "%s: status %d, not %d: %r" % (name, status, want, body[:200]))
        check(ok is None or ok(headers, body), "%s: %r %r" % (name, headers, body[:100]))
        check(not any(k.startswith("exception") for k in headers), "%s: %r" % (name, headers))
        alive_and_right(name)

    # A million short header fields (6 MB): refused at the limit of the head, the rest never
    # read into memory.
    reply = servekit.raw_exchange(server.port, b"GET /api/data HTTP/1.1\r\n" +
                                  b"X: y\r\n" * 1000000, wait=20)
    check(reply.startswith(b"HTTP/1.1 431"), "a million header fields: %r" % reply[:40])
    alive_and_right("a million header fields")

    # The same gzip answer to eight clients at once: the same bytes (made once, kept).
    got = [None] * 8

    def ask(k):
        got[k] = one(server, request(BIG_CSV, "Accept-Encoding: gzip"), wait=60)

    threads = [threading.Thread(target=ask, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check(all(g[0] == 200 and g[2] == got[0][2] for g in got), "eight gzip answers differ")
    alive_and_right("eight gzip answers")

    # Trickled headers, a byte every half second: cut off at the deadline, never answered.
    head = b"GET /api/data HTTP/1.1\r\n"
    got, took, sent = trickle(server.port, head, [b"X"] * (8 * TIMEOUT), 0.5)
    check(not got.startswith(b"HTTP/1.1 200"), "trickled headers answered: %r" % got[:40])
    check(sent < 8 * TIMEOUT, "trickled headers: all %d bytes taken" % sent)
    check(took < 4 * TIMEOUT, "trickled headers: cut after %.1f s" % took)
    alive_and_right("trickled headers")
    # A trickled body, likewise.
    got, took, sent = trickle(server.port, request(MAP, "Content-Length: 1000"),
                              [b"a"] * (8 * TIMEOUT), 0.5)
    check(not got.startswith(b"HTTP/1.1 200"), "a trickled body answered: %r" % got[:40])
    check(sent < 8 * TIMEOUT, "a trickled body: all of it taken")
    alive_and_right("a trickled body")

    # A reader that takes a byte a second of 21 MB: cut off at the deadline of the answer. The
    # server resets the connection; what the reader's own socket holds it may still read, so
    # the cut shows in the socket's state (no longer established) and in what it can ever get.
    status, _, body = server.get(BIG_OUT, timeout=60)
    check(status == 200 and len(body) > 20 << 20, "the series: %d" % status)
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", server.port))
    s.sendall(request(BIG_OUT))
    s.settimeout(1)
    read, state, t0 = 0, 1, time.monotonic()
    while time.monotonic() - t0 < 4 * TIMEOUT:
        try:
            b = s.recv(1)
        except (ConnectionResetError, socket.timeout):
            break
        if not b:
            break
        read += 1
        time.sleep(0.25)
        state = s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0]
        if state != 1:  # TCP_ESTABLISHED
            break
    queued = struct.unpack("i", fcntl.ioctl(s.fileno(), termios.FIONREAD, b"\0\0\0\0"))[0]
    s.close()
    check(state != 1, "a slow reader was not cut off after %.1f s" % (time.monotonic() - t0))
    check(read + queued < len(body), "a slow reader got it all")
    alive_and_right("a slow reader")

    # A half-closed socket: the request, then no more from the client: answered whole.
    reply = servekit.raw_exchange(server.port, request(MAP), wait=10, shut=True)
    (status, _, body), = servekit.responses(reply)
    check(status == 200 and body == good_map, "half-closed: %d" % status)
    alive_and_right("half-closed")

    # Pipelined requests: three in one write, three answers in their order.
    paths = [MAP, "/api/data", "/api/settings?year1=1990&year2=2010&grid=5"]
    reply = servekit.raw_exchange(server.port, b"".join(request(p) for p in paths), wait=10,
                                  shut=True)
    got = servekit.responses(reply)
    check([g[0] for g in got] == [200, 200, 200], "pipelined: %r" % [g[0] for g in got])
    check(got[0][2] == good_map, "pipelined: the map")
    check(json.loads(got[1][2])["land"]["first_year"] == 1880, "pipelined: the data")
    check(got[2][2] == b"1 17 1990 2010 1951 1980 250.4 72 36 0 5\n", "pipelined: the settings")
    alive_and_right("pipelined")

    # 200 connections at once, each with a request: every one answered, 200 or 503 (the
    # server serves 128 at once), none left without an answer.
    socks = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(200)]
    for s in socks:
        s.sendall(request("/api/data", "Connection: close"))
    statuses = []
    for s in socks:
        r = servekit.responses(servekit.read_to_close(s, 20))
        statuses.append(r[0][0] if r else None)
        if r and r[0][0] == 503:
            check(r[0][1].get("retry-after") == "2", "a 503 without Retry-After")
    check(set(statuses) <= {200, 503}, "200 connections: %r" % sorted(set(map(str, statuses))))
    check(statuses.count(200) >= 128, "200 connections: %d served" % statuses.count(200))
    alive_and_right("200 connections")


if __name__ == "__main__":
    main()
