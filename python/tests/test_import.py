"""import_netcdf against eqmap-import: the same options write the same bytes, in a file or in
memory, from a file or from an xarray dataset, and maps of the series held in memory are the
eqmap program's maps of the imported files."""

import os
import subprocess

import numpy as np
import pandas as pd
import pytest
import xarray as xr

import eqmap
from conftest import BUILD, Run, same_bits


def field(first_year=1951, years=60, ny=18, nx=36, seed=5):
    """Monthly means in kelvin on a 10-degree grid: a seasonal cycle, a trend and noise that
    follow from the seed, missing over a patch of cells for the first years."""
    rng = np.random.default_rng(seed)
    n = 12 * years
    lat = -90 + (np.arange(ny) + 0.5) * 180 / ny
    lon = -180 + (np.arange(nx) + 0.5) * 360 / nx
    t = np.arange(n)
    season = 10 * np.cos(2 * np.pi * (t % 12) / 12)[:, None, None] * np.sin(np.radians(lat))[
        None, :, None]
    values = (285 - 30 * np.abs(np.sin(np.radians(lat)))[None, :, None] + season
              + 0.002 * t[:, None, None] + rng.normal(0, 0.5, (n, ny, nx))).astype(np.float32)
    values[:36, 3:6, 10:14] = np.nan
    time = pd.date_range(f"{first_year}-01-01", periods=n, freq="MS") + pd.Timedelta(days=15)
    ds = xr.Dataset({"tas": (("time", "lat", "lon"), values, {"units": "K"})},
                    coords={"time": time, "lat": ("lat", lat, {"units": "degrees_north"}),
                            "lon": ("lon", lon, {"units": "degrees_east"})})
    return ds


@pytest.fixture(scope="module")
def nc_field(tmp_path_factory):
    path = tmp_path_factory.mktemp("field") / "tas.nc"
    field().to_netcdf(path)
    return path


@pytest.fixture(scope="module")
def land_fraction(tmp_path_factory, nc_field):
    lat = xr.open_dataset(nc_field).lat
    lon = xr.open_dataset(nc_field).lon
    frac = (np.cos(np.radians(lat.values))[:, None] * (lon.values[None, :] > -30)).astype("f4")
    path = tmp_path_factory.mktemp("mask") / "sftlf.nc"
    xr.Dataset({"sftlf": (("lat", "lon"), frac)}, coords={"lat": lat, "lon": lon}).to_netcdf(path)
    return path


def cli_import(tmp_path, src, *args):
    out = tmp_path / "cli_series"
    p = subprocess.run([BUILD / "eqmap-import", "--quiet", *args, src, out],
                       capture_output=True, text=True, timeout=300)
    return p, out


# Options of import_netcdf and the same options of eqmap-import.
OPTIONS = [
    ({}, []),
    ({"to_celsius": True, "distance": 700, "title": "Model tas", "title_distance": 1000},
     ["--units-to-celsius", "--distance", "700", "--title", "Model tas",
      "--title-distance", "1000"]),
    ({"min_cover": 0.9, "var": "tas"}, ["--min-cover", "0.9", "--var", "tas"]),
    ({"mask": "MASK"}, ["--mask-land", "MASK"]),
    ({"mask": "MASK", "mask_ocean": True, "mask_var": "sftlf"},
     ["--mask-ocean", "MASK", "--mask-var", "sftlf"]),
]


@pytest.mark.parametrize("kwargs, args", OPTIONS,
                         ids=["defaults", "celsius, distance, title", "cover and var",
                              "land mask", "ocean mask"])
def test_series_are_eqmap_imports(tmp_path, nc_field, land_fraction, kwargs, args):
    kwargs = {k: (land_fraction if v == "MASK" else v) for k, v in kwargs.items()}
    args = [str(land_fraction) if a == "MASK" else a for a in args]
    p, cli_file = cli_import(tmp_path, nc_field, *args)
    assert p.returncode == 0, p.stderr
    want = cli_file.read_bytes()

    mine = tmp_path / "py_series"
    line = eqmap.import_netcdf(nc_field, mine, **kwargs)
    assert mine.read_bytes() == want
    assert line == p.stdout.strip().replace(str(cli_file), str(mine))
    assert eqmap.import_netcdf(nc_field, **kwargs).to_bytes() == want
    with xr.open_dataset(nc_field) as ds:
        assert eqmap.import_netcdf(ds, **kwargs).to_bytes() == want


def test_maps_of_series_in_memory_are_the_programs_maps_of_the_files(tmp_path, nc_field,
                                                                     land_fraction):
    folder = tmp_path / "run"
    folder.mkdir()
    for name, mask in (("TS_DATA", "--mask-land"), ("SST_DATA", "--mask-ocean")):
        subprocess.run([BUILD / "eqmap-import", "--quiet", "--units-to-celsius", "--distance",
                        "400", mask, land_fraction, nc_field, folder / name], check=True,
                       capture_output=True)
    land = eqmap.import_netcdf(nc_field, to_celsius=True, distance=400, mask=land_fraction)
    ocean = eqmap.import_netcdf(nc_field, to_celsius=True, distance=400, mask=land_fraction,
                                mask_ocean=True)
    settings = "2 17 1955 2010 66 0 250.4 72 36 0 5\n1 13 1991 2010 0 0\n"
    run = Run(folder, settings)
    assert run.status == 0, run.stderr
    ds = eqmap.open(land, ocean).maps(settings, mask_and_scale=False)
    [(_, trend), (_, anomaly)] = run.records(72, 36)
    assert same_bits(ds.trend.values[0], trend)
    assert same_bits(ds.anomaly.values[0], anomaly)
    assert (trend != 9999).sum() > 1000  # the maps hold values, not only missing boxes
    # Land from memory, ocean from its file: the same maps.
    mixed = eqmap.open(land, folder / "SST_DATA").maps(settings, mask_and_scale=False)
    assert same_bits(mixed.trend.values, ds.trend.values)


@pytest.mark.parametrize("kwargs, args, src", [
    ({}, [], "missing.nc"),
    ({"var": "pr"}, ["--var", "pr"], "FIELD"),
    ({"mask": "missing-mask.nc"}, ["--mask-land", "missing-mask.nc"], "FIELD"),
    ({}, [], "FIFO"),
    ({"mask": "FIFO"}, ["--mask-land", "FIFO"], "FIELD"),
], ids=["no such file", "no such variable", "no such mask", "a pipe", "a pipe as the mask"])
def test_refusals_are_eqmap_imports(tmp_path, nc_field, kwargs, args, src):
    # A pipe (without a writer, which would hold the reader for ever) is refused at once.
    fifo = tmp_path / "fifo.nc"
    os.mkfifo(fifo)
    kwargs = {k: (fifo if v == "FIFO" else v) for k, v in kwargs.items()}
    args = [str(fifo) if a == "FIFO" else a for a in args]
    src = {"FIELD": nc_field, "FIFO": fifo}.get(src, tmp_path / src)
    p, _ = cli_import(tmp_path, src, *args)
    assert p.returncode != 0
    for out in (tmp_path / "cli_series", None):
        with pytest.raises(eqmap.Error) as e:
            eqmap.import_netcdf(src, out, **kwargs)
        assert e.value.status == p.returncode
        assert str(e.value) == p.stderr.strip().removeprefix("eqmap-import: ")


@pytest.mark.parametrize("kwargs", [
    {"min_cover": 1.5}, {"min_cover": -0.1}, {"distance": 1e31}, {"title_distance": 10000},
    {"title_distance": 2.5}, {"title": "x" * 33}, {"title": "tab\there"},
], ids=lambda k: str(k))
def test_options_eqmap_import_refuses_are_refused(nc_field, kwargs):
    with pytest.raises(ValueError, match=next(iter(kwargs))):
        eqmap.import_netcdf(nc_field, **kwargs)


def test_a_series_in_memory_beside_a_pipe_or_a_name_with_a_nul(tmp_path, nc_field):
    # The file beside a series in memory is read when it is opened: a pipe is refused then, as
    # eqmap.open refuses it for a request; a name with a NUL as Python's open refuses it.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    land = eqmap.import_netcdf(nc_field)
    with pytest.raises(eqmap.Error) as e:
        eqmap.open(land, fifo)
    assert e.value.status == 2
    assert str(e.value) == (f"{fifo}: cannot open the file: it is not a regular file (a "
                            "device, a pipe or a socket), and inputs held in memory are read "
                            "whole from regular files only")
    for call in (lambda: eqmap.open(land, str(nc_field) + "\0x"),
                 lambda: eqmap.import_netcdf(str(nc_field) + "\0x"),
                 lambda: eqmap.import_netcdf(nc_field, str(tmp_path / "out") + "\0x"),
                 lambda: eqmap.import_netcdf(nc_field, mask=str(nc_field) + "\0x")):
        with pytest.raises(ValueError, match="embedded null byte"):
            call()


def test_an_empty_name_is_refused_naming_the_argument(nc_field):
    # An empty name names no file: the field's, the output's, or the ocean file's beside a
    # series in memory.
    land = eqmap.import_netcdf(nc_field)
    for call, what in ((lambda: eqmap.import_netcdf(""), "path_or_dataset"),
                       (lambda: eqmap.import_netcdf(nc_field, ""), "out"),
                       (lambda: eqmap.open(land, ""), "ocean")):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == f"{what}: an empty file name"
