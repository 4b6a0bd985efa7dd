"""The curl examples of README.md's API section, run as written against eqmap-serve on the
loopback address (its port in place of 8080), from a folder laid out as the repository after
make demo (demo/ with the sample data, build/eqmap): each must succeed and leave what the
README says it gives.

usage: readme_curl_test.py BINDIR README.md"""

import json
import os
import re
import struct
import subprocess
import sys
import tempfile

import servekit


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def api_commands(readme):
    """The commands of the sh block after '**The API.**', comment lines left out."""
    text = open(readme).read()
    at = text.index("**The API.**")
    block = re.search(r"```sh\n(.*?)```", text[at:], re.S).group(1)
    return [line for line in block.splitlines() if line.startswith("curl ")]


def main():
    programs = servekit.Programs(sys.argv[1])
    commands = api_commands(sys.argv[2])
    check(len(commands) >= 8, "the README's curl examples: %d" % len(commands))
    root = tempfile.mkdtemp(prefix="eqmap-serve-readme.")
    try:
        data = programs.sample_data(root + "/demo")
        os.makedirs(root + "/build")
        os.symlink(programs.eqmap, root + "/build/eqmap")
        server = servekit.Server(programs, data)
        try:
            for command in commands:
                run(root, command.replace("127.0.0.1:8080", "127.0.0.1:%d" % server.port))
        finally:
            check(server.stop() == 0, "the server ends normally on SIGTERM")
    finally:
        servekit.cleanup(root)
    print("readme_curl_test: %d commands as written, all passed" % len(commands))


def run(root, command):
    before = set(os.listdir(root))
    r = subprocess.run(command, shell=True, cwd=root, capture_output=True)
    check(r.returncode == 0, "%s: status %d: %r" % (command, r.returncode, r.stderr[-300:]))
    new = set(os.listdir(root)) - before

    def body(name):
        with open(os.path.join(root, name), "rb") as f:
            return f.read()

    url = re.search(r"'?(http://[^ ']+)'?", command).group(1)
    what = url.split("/api/")[1].split("?")[0]
    if "| (cd demo && ../build/eqmap)" in command:
        check(b"records to go" in r.stdout, "%s: eqmap ran: %r" % (command, r.stdout[-300:]))
        check(os.path.getsize(root + "/demo/out_data") == 8 + 80 + 4 * 360 * 180, command)
    elif "-OJ" in command:  # the name the server gives
        check(new == {"trend-djf-1950-2010.nc"}, "%s: %r" % (command, new))
        check(body("trend-djf-1950-2010.nc").startswith(b"CDF"), command)
    elif what == "data":
        check(json.loads(r.stdout)["land"]["first_year"] == 1880, command)
    elif what == "vocabulary":
        names = [f["name"] for f in json.loads(r.stdout)["fields"]]
        check({"stat", "period", "year1", "year2", "grid"} <= set(names), "%s: %r" % (command, names))
    elif what == "map":
        j = json.loads(r.stdout)
        check(j["settings"] == "1 17 1990 2010 1951 1980 250.4 360 180 0 1\n", command)
        check(len(j["maps"]) == 1 and j["maps"][0]["boxes"] > 0, command)
    elif what == "png":
        check(body("map.png").startswith(b"\x89PNG\r\n\x1a\n"), command)
    elif what == "csv":
        check(body("map.csv").startswith(b"record,lon,lat,value (K)\n"), command)
        check(body("map.csv").count(b"\n") == 1 + 360 * 180, command)
    elif what == "out_data":
        out = body("out_data")
        n = 80 + 4 * 360 * 180  # a record per map: 13 maps of 1950-2010 every 5 years
        check(struct.unpack("<i", out[:4])[0] == n and len(out) == 13 * (n + 8), command)
    else:
        raise AssertionError("a README example this test does not know: " + command)


if __name__ == "__main__":
    main()
