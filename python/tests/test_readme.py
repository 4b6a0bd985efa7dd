"""The README's Python examples run as written, in a folder laid out as after `make demo`,
and print what their comments say; the Dask example's members are made by the README's shell
line as written, and its maps are those of each member made alone."""

import contextlib
import io
import os
import re
import subprocess

import pytest

import eqmap
from conftest import BUILD, DATA_OPTIONS, SOURCE, assert_same_dataset


def example(name):
    """The code block of the README marked <!-- python/tests/test_readme.py: NAME -->."""
    readme = (SOURCE / "README.md").read_text()
    m = re.search(r"<!-- python/tests/test_readme\.py: " + name + r" -->\n```python\n(.*?)```",
                  readme, re.S)
    assert m, f"no example {name} in the README"
    return m.group(1)


def shell_before(name):
    """The shell block of the README just before the code block of example name."""
    readme = (SOURCE / "README.md").read_text()
    at = readme.index("<!-- python/tests/test_readme.py: " + name + " -->")
    blocks = re.findall(r"```sh\n(.*?)```", readme[:at], re.S)
    assert blocks, f"no shell block before the example {name}"
    return blocks[-1]


def run(code, folder):
    """Runs code in folder; returns what it printed, the lines its comments promise and the
    names it made."""
    promised = [line.split("  # ", 1)[1] for line in code.splitlines()
                if line.lstrip().startswith("print(") and "  # " in line]
    out = io.StringIO()
    namespace = {"__name__": "readme"}
    cwd = os.getcwd()
    os.chdir(folder)
    try:
        with contextlib.redirect_stdout(out):
            exec(compile(code, "README.md", "exec"), namespace)
    finally:
        os.chdir(cwd)
    return out.getvalue().splitlines(), promised, namespace


@pytest.fixture
def demo_root(tmp_path, data_dir):
    (tmp_path / "demo").mkdir()
    for name in ("TS_DATA", "SST_DATA"):
        (tmp_path / "demo" / name).symlink_to(data_dir / name)
    return tmp_path


def test_notebook_example(demo_root):
    printed, promised, _ = run(example("notebook"), demo_root)
    assert len(promised) == 5
    assert printed == promised


def test_dask_example(demo_root):
    # The members as the README makes them, with sh from the repository's root, the folders
    # not there before; build/eqmap-mkdata writes the shorter years of the other tests.
    (demo_root / "build").mkdir()
    tool = demo_root / "build" / "eqmap-mkdata"
    tool.write_text('#!/bin/sh\nexec "%s" %s "$@"\n' % (BUILD / "eqmap-mkdata",
                                                        " ".join(DATA_OPTIONS)))
    tool.chmod(0o755)
    line = shell_before("dask")
    assert "demo/ensemble/member" in line
    subprocess.run(["sh", "-c", line], cwd=demo_root, check=True, stdout=subprocess.DEVNULL)
    members = [demo_root / "demo" / "ensemble" / f"member{n}" for n in (1, 2, 3)]
    printed, promised, namespace = run(example("dask"), demo_root)
    assert printed == promised and len(promised) == 1
    # The cluster's maps are each member's maps made here, and the members differ.
    alone = [eqmap.open(m).anomaly("annual", (1991, 2020), grid=(72, 36)) for m in members]
    for got, want in zip(namespace["maps"], alone):
        assert_same_dataset(got, want, ignore_global=("history", "source"))
    values = [a.anomaly.values for a in alone]
    assert not (values[0] == values[1]).all()
