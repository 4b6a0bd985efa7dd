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
        assert_same_dataset(got.load(), want, ignore_global=("history",))
