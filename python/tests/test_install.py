"""`make python` installs a package that works on its own: installed under a scratch root
(DESTDIR), it is imported from there, by a Python that does not see the build tree, and makes
the maps of the package in the build tree."""

import os
import subprocess
import sys

import xarray as xr

import eqmap
from conftest import BUILD, assert_same_dataset


def test_installed_package_makes_the_same_maps(tmp_path, data_dir):
    root = tmp_path / "root"
    subprocess.run(["cmake", "--install", BUILD, "--component", "python"], check=True,
                   env={**os.environ, "DESTDIR": str(root)}, capture_output=True)
    [package] = [p.parent for p in root.rglob("eqmap/__init__.py")]
    assert (package / "_settings.py").exists()
    out = tmp_path / "map.nc"
    code = ("import sys, eqmap; assert eqmap.__file__.startswith(sys.argv[1]), eqmap.__file__;"
            "eqmap.open(sys.argv[2]).trend('DJF', (1951, 2010), grid=(72, 36))"
            ".to_netcdf(sys.argv[3])")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(package.parent)
    subprocess.run([sys.executable, "-c", code, str(package), str(data_dir), str(out)],
                   check=True, env=env, cwd=tmp_path)
    with xr.open_dataset(out) as got:
        want = eqmap.open(data_dir).trend("DJF", (1951, 2010), grid=(72, 36))
        assert_same_dataset(got.load(), want, ignore_global=("history",), encodings=False)


def test_make_python_says_which_interpreter_and_refuses_one_without_numpy_or_xarray(tmp_path):
    """make python's install checks its interpreter before it copies a file: an interpreter
    without numpy and xarray (this one with its site directories left out) is refused by name,
    naming what it lacks, and nothing is installed; this one is named with its version and the
    folder the package goes into."""
    bare = tmp_path / "bare-python3"
    bare.write_text(f'#!/bin/sh\nexec {sys.executable} -S "$@"\n')
    bare.chmod(0o755)
    root = tmp_path / "root"

    def install(python):
        p = subprocess.run(["cmake", f"-DEQMAP_PYTHON={python}", "-DCMAKE_INSTALL_COMPONENT=python",
                            "-P", BUILD / "python" / "cmake_install.cmake"],
                           env={**os.environ, "DESTDIR": str(root)}, capture_output=True, text=True)
        return p.returncode, " ".join(p.stdout.split()), " ".join(p.stderr.split())

    status, _, err = install(bare)
    version = "Python %d.%d.%d" % sys.version_info[:3]
    assert status != 0
    assert f"make python: {bare} ({version}), the interpreter" in err
    assert "has no numpy and xarray" in err
    assert not root.exists()

    status, out, err = install(sys.executable)
    assert status == 0, err
    [package] = [p.parent for p in root.rglob("eqmap/__init__.py")]
    site = str(package.parent)[len(str(root)):]
    assert f"installing the package eqmap for {sys.executable} ({version}) into {site}" in out
