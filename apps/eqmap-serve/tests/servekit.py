"""What the tests of eqmap-serve share: sample data, a server started on the loopback address
on a port of its own and stopped by its process id, requests, and the files the command-line
programs make for the same settings."""

import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import urllib.error
import urllib.request


class Programs:
    def __init__(self, bindir):
        self.bindir = os.path.abspath(bindir)
        self.eqmap = os.path.join(self.bindir, "eqmap")
        self.view = os.path.join(self.bindir, "eqmap-view")
        self.serve = os.path.join(self.bindir, "eqmap-serve")
        self.mkdata = os.path.join(self.bindir, "eqmap-mkdata")

    def sample_data(self, where, small=True):
        os.makedirs(where, exist_ok=True)
        args = [self.mkdata] + (["--small"] if small else []) + [where]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        return where

    def cli_files(self, data, record, view_args=()):
        """Runs eqmap on record in a folder beside data's files, then eqmap-view with each of
        view_args (found on the PATH, as a user runs it); returns the folder."""
        run = tempfile.mkdtemp(prefix="eqmap-serve-cli.")
        for f in ("TS_DATA", "SST_DATA"):
            os.symlink(os.path.join(os.path.abspath(data), f), os.path.join(run, f))
        with open(os.path.join(run, "settings.txt"), "w") as f:
            f.write(record)
        with open(os.path.join(run, "settings.txt")) as f:
            subprocess.run([self.eqmap], stdin=f, cwd=run, check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, PATH=self.bindir + ":" + os.environ.get("PATH", ""))
        for a in view_args:
            subprocess.run("eqmap-view --settings settings.txt " + a, shell=True, cwd=run,
                           env=env, check=True, stdout=subprocess.DEVNULL)
        return run


class Server:
    """eqmap-serve on 127.0.0.1, a free port; stopped by its process id. memory_limit_mib
    limits its address space (a server that a hostile request made grow fails there, not on
    the machine). What it prints after its first line is kept in .log, line by line."""

    def __init__(self, programs, data, *options, memory_limit_mib=None):
        def limit():
            if memory_limit_mib:
                n = memory_limit_mib << 20
                resource.setrlimit(resource.RLIMIT_AS, (n, n))

        self.proc = subprocess.Popen([programs.serve, "--data", data, "--port", "0"] +
                                     list(options), stdout=subprocess.PIPE, text=True,
                                     preexec_fn=limit)
        line = self.proc.stdout.readline()
        m = re.search(r"at http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.stop()
            raise RuntimeError("eqmap-serve did not start: " + line)
        self.port = int(m.group(1))
        self.url = "http://127.0.0.1:%d" % self.port
        self.log = []
        self._reader = threading.Thread(target=self._read_log, daemon=True)
        self._reader.start()

    def _read_log(self):
        for line in self.proc.stdout:
            self.log.append(line.rstrip("\n"))

    def alive(self):
        return self.proc.poll() is None

    def get(self, path, headers=None, timeout=60):
        """(status, headers, body) of GET path."""
        req = urllib.request.Request(self.url + path, headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def peak_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        return self.proc.returncode


def memory_limit_arg(argv):
    """The value of --memory-limit-mib N in argv (None without it), and argv without it."""
    if "--memory-limit-mib" in argv:
        i = argv.index("--memory-limit-mib")
        return int(argv[i + 1]), argv[:i] + argv[i + 2:]
    return None, argv


def raw_exchange(port, data, wait=5.0, shut=False):
    """Sends data as it stands (then, with shut, closes the sending side) and returns what
    comes back before the server closes the connection (or wait seconds pass: then
    b"<still open>" ends it)."""
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(wait)
    got = b""
    try:
        s.sendall(data)
        if shut:
            s.shutdown(socket.SHUT_WR)
        while True:
            b = s.recv(65536)
            if not b:
                break
            got += b
    except socket.timeout:
        got += b"<still open>"
    except (ConnectionResetError, BrokenPipeError):
        got += b"<reset>"
    s.close()
    return got


def read_to_close(s, wait):
    """What comes back on socket s until the server closes it, resets it or wait seconds pass
    with nothing more; closes s."""
    s.settimeout(wait)
    got = b""
    try:
        while True:
            b = s.recv(65536)
            if not b:
                break
            got += b
    except (socket.timeout, ConnectionResetError):
        pass
    s.close()
    return got


def responses(stream):
    """The HTTP/1.1 responses of a byte stream, one after the other: (status, headers with
    lower-case names, body), each body as long as its Content-Length says."""
    out = []
    while stream.startswith(b"HTTP/1."):
        end = stream.find(b"\r\n\r\n")
        if end < 0:
            break
        head = stream[:end].decode("latin-1").split("\r\n")
        status = int(head[0].split()[1])
        headers = {}
        for h in head[1:]:
            k, _, v = h.partition(":")
            headers[k.strip().lower()] = v.strip()
        n = int(headers.get("content-length", "0"))
        out.append((status, headers, stream[end + 4:end + 4 + n]))
        stream = stream[end + 4 + n:]
    return out


def without_time(nc):
    """A NetCDF file's bytes with the time at the front of its history blanked: two files of
    the same maps written at different times differ there alone."""
    p = nc.find(b"history")
    assert p >= 0
    t = p + len(b"history") + 1 + 8  # NC_CHAR and the length, then the text
    assert re.match(rb"\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}: ", nc[t:t + 26]), nc[t:t + 26]
    return nc[:t] + b"#" * 24 + nc[t + 24:]


def cleanup(path):
    shutil.rmtree(path, ignore_errors=True)
