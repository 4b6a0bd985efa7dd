"""What the tests of eqmap-serve share: sample data, a server started on the loopback address
on a port of its own and stopped by its process id, requests, and the files the command-line
programs make for the same settings."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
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
    """eqmap-serve on 127.0.0.1, a free port; stopped by its process id."""

    def __init__(self, programs, data, *options):
        self.proc = subprocess.Popen([programs.serve, "--data", data, "--port", "0"] +
                                     list(options), stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"at http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.stop()
            raise RuntimeError("eqmap-serve did not start: " + line)
        self.port = int(m.group(1))
        self.url = "http://127.0.0.1:%d" % self.port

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
