"""What the tests of the package share: sample data from eqmap-mkdata, and the programs eqmap,
eqmap-view and eqmap-import of the same build run on the same settings, whose files give the
expected values."""

import os
import pathlib
import struct
import subprocess

import numpy as np
import pytest

BUILD = pathlib.Path(os.environ.get("EQMAP_BUILD", pathlib.Path(__file__).parents[2] / "build"))
SOURCE = pathlib.Path(os.environ.get("EQMAP_SOURCE", pathlib.Path(__file__).parents[2]))

# Shorter than the default sample data, and still around the years the README's examples use.
DATA_OPTIONS = ["--land-years", "1940-2020", "--ocean-years", "1940-2020"]


def make_data(folder, *options):
    folder.mkdir(parents=True, exist_ok=True)
    subprocess.run([BUILD / "eqmap-mkdata", *DATA_OPTIONS, *options, folder], check=True,
                   stdout=subprocess.DEVNULL)
    return folder


@pytest.fixture(scope="session")
def data_dir(tmp_path_factory):
    """A folder holding TS_DATA and SST_DATA."""
    return make_data(tmp_path_factory.mktemp("data"))


class Run:
    """A run of the eqmap program: its status, standard output and error, and its folder."""

    def __init__(self, folder, settings):
        self.folder = folder
        self.settings = settings
        p = subprocess.run([BUILD / "eqmap"], input=settings, cwd=folder, capture_output=True,
                           text=True, env={**os.environ, "EQMAP_THREADS": "2"})
        self.status, self.stdout, self.stderr = p.returncode, p.stdout, p.stderr

    @property
    def warnings(self):
        return [l for l in self.stderr.splitlines() if l.startswith("eqmap: warning: ")]

    @property
    def message(self):
        """The error stream less the warnings: what a refusal says."""
        return "\n".join(l for l in self.stderr.splitlines()
                         if not l.startswith("eqmap: warning: "))

    def records(self, IM, JM):
        """out_data's records as (title, values (JM, IM) float32), from its framing: a 4-byte
        little-endian count, 80 title bytes, IM·JM little-endian reals, the count again."""
        raw = (self.folder / "out_data").read_bytes()
        n = 80 + 4 * IM * JM
        out, at = [], 0
        while at < len(raw):
            assert struct.unpack_from("<i", raw, at)[0] == n
            title = raw[at + 4:at + 84].decode("latin-1")
            values = np.frombuffer(raw, "<f4", IM * JM, at + 84).reshape(JM, IM)
            assert struct.unpack_from("<i", raw, at + 4 + n)[0] == n
            out.append((title, values.astype(np.float32)))
            at += n + 8
        return out

    def netcdf(self, *options):
        """The viewer's NetCDF file of the run's maps, with the run's settings."""
        (self.folder / "settings.txt").write_text(self.settings)
        path = self.folder / "map.nc"
        subprocess.run([BUILD / "eqmap-view", "--settings", "settings.txt", *options,
                        "--netcdf", "map.nc", "out_data"], cwd=self.folder, check=True,
                       capture_output=True)
        return path


@pytest.fixture
def run_eqmap(tmp_path, data_dir):
    """run_eqmap(settings[, data]) runs eqmap in a folder of its own on the data's files."""
    count = [0]

    def run(settings, data=None):
        count[0] += 1
        folder = tmp_path / f"run{count[0]}"
        folder.mkdir()
        for name in ("TS_DATA", "SST_DATA"):
            source = (data or data_dir) / name
            if source.exists():
                (folder / name).symlink_to(source)
        return Run(folder, settings)

    return run


@pytest.fixture(scope="session")
def inputs(data_dir):
    import eqmap
    return eqmap.open(data_dir)


def same_bits(a, b):
    """Equal to the bit (float32 arrays), -0 and +0 apart, NaNs alike."""
    a, b = np.asarray(a, np.float32), np.asarray(b, np.float32)
    return a.shape == b.shape and np.array_equal(a.view(np.uint32), b.view(np.uint32))


def without(attrs, *names):
    return {k: v for k, v in attrs.items() if k not in names}


# What an encoding says of where a variable was read from and how its file stored it, which a
# dataset made in memory has not.
STORAGE = ("source", "original_shape", "zlib", "szip", "zstd", "bzip2", "blosc", "shuffle",
           "complevel", "fletcher32", "contiguous", "chunksizes", "preferred_chunks")


def assert_same_dataset(got, want, ignore_global=("history",), encodings=True):
    """got equals want as xarray compares datasets, and every attribute has the same type too
    (a NetCDF int attribute reads as numpy.int32, not a Python int); each variable has the same
    encoding (what decoding it took from its attributes: units, calendar, dtype, _FillValue;
    encodings=False for a dataset written with to_netcdf, which gives its coordinates a
    _FillValue) and is the same kind of variable, and the indexes are the same."""
    import xarray as xr
    g = got.copy()
    w = want.copy()
    g.attrs = without(g.attrs, *ignore_global)
    w.attrs = without(w.attrs, *ignore_global)
    xr.testing.assert_identical(g, w)
    assert list(g.variables) == list(w.variables)
    types = lambda attrs: {k: type(v) for k, v in attrs.items()}
    assert types(g.attrs) == types(w.attrs)
    for name in w.variables:
        assert types(g[name].attrs) == types(w[name].attrs), name
        assert g[name].dtype == w[name].dtype, name
        if g[name].dtype == np.float32:  # the maps: to the bit, not only as numbers
            assert same_bits(g[name].values, w[name].values), name
        if encodings:
            assert without(g[name].encoding, *STORAGE) == without(w[name].encoding, *STORAGE), \
                name
        assert type(g.variables[name]) is type(w.variables[name]), name
    assert list(g.xindexes) == list(w.xindexes)
    for name, index in w.xindexes.items():
        assert type(g.xindexes[name]) is type(index), name
        assert type(g.indexes[name]) is type(w.indexes[name]), name
        assert g.indexes[name].equals(w.indexes[name]), name
