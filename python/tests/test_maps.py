"""Maps from Python against the programs: the values are those of the eqmap program's
out_data, the dataset is the viewer's NetCDF file as xarray opens it, refusals and warnings
are eqmap's own, and the keyword forms are the settings records the README defines."""

import os
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pytest
import xarray as xr

import eqmap
from conftest import BUILD, assert_same_dataset, same_bits

DEMO = "1 17 1990 2010 1951 1980 250.4 360 180 0 1\n"
# Three maps: a winter trend and a broken trend (two maps), on 2-degree rows with polar
# averaging; and a series of every fifth year, land only.
TREND_AND_BROKEN = "2 13 1950 2010 66 0     250.4 180 90 0 -2\n4 17 1950 2010 66 1975\n"
SERIES = "-5 17 1950 2010 0 0 1500 360 180 0 1\n"


def test_demo_map_is_out_data_to_the_bit(inputs, run_eqmap):
    run = run_eqmap(DEMO)
    assert run.status == 0
    [(title, want)] = run.records(360, 180)
    raw = inputs.maps(DEMO, mask_and_scale=False)
    assert same_bits(raw.anomaly.values[0], want)
    assert raw.anomaly.attrs["record_title"] == title
    # As xarray opens a file: the missing value is NaN, every other box the same bits.
    masked = inputs.maps(DEMO).anomaly.values[0]
    missing = want == np.float32(9999)
    assert missing.any() and (~missing).any()
    assert np.isnan(masked[missing]).all()
    assert same_bits(masked[~missing], want[~missing])


# Twelve trends, one of each month, on 5-degree boxes.
TWELVE_MONTHS = "2 1 1950 2010 0 0 250.4 72 36 0 5\n" + "".join(
    f"2 {month} 1950 2010 0 0\n" for month in range(2, 13))


@pytest.mark.parametrize("settings, maps, mask_and_scale",
                         [(DEMO, 1, True), (DEMO, 1, False), (TREND_AND_BROKEN, 3, True),
                          (TREND_AND_BROKEN, 3, False), (SERIES, 13, True),
                          (TWELVE_MONTHS, 12, True)],
                         ids=["one map", "one map unmasked", "trend and broken trend",
                              "trend and broken trend unmasked", "series", "twelve months"])
def test_dataset_is_the_viewers_netcdf(inputs, run_eqmap, settings, maps, mask_and_scale):
    run = run_eqmap(settings)
    assert run.status == 0
    with xr.open_dataset(run.netcdf(), mask_and_scale=mask_and_scale) as want:
        got = inputs.maps(settings, mask_and_scale=mask_and_scale)
        # The viewer's source names its map file and settings file; the maps here have none.
        assert_same_dataset(got, want, ignore_global=("history", "source"))
        assert sum(v.sizes.get(v.dims[0], 0) for v in got.data_vars.values()
                   if v.dims[-2:] == ("lat", "lon")) == maps
    assert got.attrs["source"].startswith(f"eqmap {eqmap.__version__} ")


# Five stacks: a summer trend, a broken trend, a January deviation, a winter anomaly of 30
# years and three monthly anomalies.
SEVERAL_STACKS = ("2 15 1955 1990 66 1960 250.4 72 36 0 5\n4 17 1955 1990 66 1972\n"
                  "3 1 1951 1980 0 0\n1 13 1961 1990 0 0\n"
                  "1 1 1961 1961 0 0\n1 2 1961 1961 0 0\n1 3 1961 1961 0 0\n")


def test_every_variables_cell_methods_name_its_own_time(inputs, run_eqmap):
    run = run_eqmap(SEVERAL_STACKS)
    assert run.status == 0
    got = inputs.maps(SEVERAL_STACKS)
    with xr.open_dataset(run.netcdf()) as want:
        assert_same_dataset(got, want, ignore_global=("history", "source"))
    maps = {v: got[v] for v in got.data_vars if got[v].dims[-2:] == ("lat", "lon")}
    assert [m.dims[0] for m in maps.values()] == ["time", "time_2", "time_3", "time_4", "time_5"]
    for name, m in maps.items():
        # CF: each "name:" of the methods before "area:" is a dimension of the variable.
        names = [w[:-1] for w in m.attrs["cell_methods"].split() if w.endswith(":")]
        assert names[-1] == "area" and all(n == m.dims[0] for n in names[:-1]), name
    # The three monthly anomalies: each map its own period, and each time in its month.
    monthly = maps["anomaly_2"]
    assert monthly.attrs["period"].split("\n") == ["January", "February", "March"]
    assert list(monthly.attrs["period_code"]) == [1, 2, 3]
    assert list(monthly[monthly.dims[0]].dt.month.values) == [1, 2, 3]
    # The January deviation and the winter anomaly of 30 years, in January and in winter.
    assert maps["stdev"][maps["stdev"].dims[0]].dt.month.values[0] == 1
    assert maps["anomaly_1"][maps["anomaly_1"].dims[0]].dt.season.values[0] == "DJF"


def test_units_and_names_as_the_viewers_options(inputs, run_eqmap):
    run = run_eqmap(TREND_AND_BROKEN)
    options = ["--units", "degC", "--standard-name", "air_temperature",
               "--long-name", "Surface air temperature"]
    with xr.open_dataset(run.netcdf(*options)) as want:
        got = inputs.maps(TREND_AND_BROKEN, units="degC", standard_name="air_temperature",
                          long_name="Surface air temperature")
        assert_same_dataset(got, want, ignore_global=("history", "source"))
    assert got.broken_trend.attrs["units"] == "degC/year"


def test_subbox_values_are_the_maps_before_regridding(inputs, run_eqmap):
    run = run_eqmap(TREND_AND_BROKEN)
    sub = inputs.maps(TREND_AND_BROKEN, subbox=True, mask_and_scale=False)
    grid = inputs.maps(TREND_AND_BROKEN, mask_and_scale=False)
    values = [sub.trend.values[0], sub.broken_trend.values[0], sub.broken_trend.values[1]]
    # Each map's "Range,Mean" line: the smallest and largest subbox value and their mean, the
    # single-precision running sum in subbox order over the count.
    ranges = [l.split()[1:] for l in run.stdout.splitlines() if l.startswith("Range,Mean")]
    assert len(ranges) == 3
    for v, (lo, hi, mean) in zip(values, ranges):
        assert v.shape == (8000,)
        present = v[v != np.float32(9999)]
        total = np.cumsum(present, dtype=np.float32)[-1]
        assert (present.min(), present.max()) == (np.float32(lo), np.float32(hi))
        assert same_bits(total / np.float32(present.size), np.float32(mean))
    # The same stacks, times and attributes as the maps on the grid, less the grid mapping.
    for name in ("trend", "broken_trend"):
        assert sub[name].dims == (grid[name].dims[0], "subbox")
        want = {k: v for k, v in grid[name].attrs.items() if k != "grid_mapping"}
        assert sub[name].attrs.keys() == want.keys()
        assert all(np.array_equal(sub[name].attrs[k], want[k]) for k in want)
        xr.testing.assert_identical(sub[grid[name].dims[0]], grid[grid[name].dims[0]])
    assert list(sub.subbox.values) == list(range(1, 8001))


def test_dates_beyond_nanoseconds_are_decoded_as_xarray_decodes_them(tmp_path, run_eqmap):
    # An anomaly of 1650-1690, before the first date that datetime64[ns] holds (1677-09-21),
    # which xarray decodes to cftime dates, and a trend of 1685-1700 with its bounds.
    early = tmp_path / "early"
    subprocess.run([BUILD / "eqmap-mkdata", "--small", "--land-years", "1640-1700",
                    "--ocean-years", "1640-1700", early], check=True, stdout=subprocess.DEVNULL)
    settings = "1 17 1650 1690 1660 1680 250.4 72 36 0 5\n2 17 1685 1700 0 0\n"
    run = run_eqmap(settings, early)
    assert run.status == 0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", xr.SerializationWarning)
        with xr.open_dataset(run.netcdf()) as want:
            got = eqmap.open(early).maps(settings)
            assert_same_dataset(got, want, ignore_global=("history", "source"))
    assert got.time.dtype == object and got.time.values[0].year == 1670
    assert got.time_2.dtype == np.dtype("datetime64[ns]")
    assert got.time_2_bnds.values[0, 0] == np.datetime64("1685-01-01", "ns")


@pytest.mark.parametrize("units, days", [
    ("days since 1950-01-01 00:00:00", [-91310.0, -0.5, -1e-9, 0.0, 1e-9, 15.5, 91310.5]),
    ("days since 1700-01-01 00:00:00", [0.0, 0.25, 99999.5]),
    ("days since 2199-12-31 00:00:00", [-0.75, 1.0]),
])
def test_days_since_a_date_are_the_dates_xarray_decodes(units, days):
    # Days before and after the date, whole and in parts (decode_cf_datetime truncates each to
    # whole nanoseconds toward the date), up to the first and last days of 1700-2200.
    values = np.array(days)
    want = xr.coding.times.decode_cf_datetime(values, units, "proleptic_gregorian")
    got = eqmap._days_since(values, units)
    assert got.dtype == want.dtype == np.dtype("datetime64[ns]")
    assert np.array_equal(got.view(np.int64), want.view(np.int64))


@pytest.mark.parametrize("units, days", [
    ("days since 1699-12-31 00:00:00", [0.0]),   # before 1700
    ("days since 2200-01-01 00:00:00", [0.5]),   # after 2200-01-01
    ("days since 1950-01-01 00:00:00", [1e5 + 1]),   # more days than it takes
    ("days since 1950-01-01", [0.0]),             # a form the description never writes
    ("hours since 1950-01-01 00:00:00", [0.0]),
    ("days since 1950-01-01 00:00:00", []),
])
def test_other_days_are_left_to_xarray(units, days):
    assert eqmap._days_since(np.array(days, dtype=np.float64), units) is None


@pytest.mark.parametrize("settings, options", [
    (DEMO, {}), (DEMO, {"subbox": True}), (DEMO, {"mask_and_scale": False}),
    (SERIES, {}), (TWELVE_MONTHS, {}), (TREND_AND_BROKEN, {"subbox": True}),
    (SEVERAL_STACKS, {"mask_and_scale": False}), (TREND_AND_BROKEN, {"units": "days"}),
], ids=["one map", "subboxes", "unmasked", "series", "twelve months", "trends of subboxes",
        "stacks unmasked", "units of time"])
def test_dataset_is_what_xarrays_decoding_makes_of_the_description(inputs, monkeypatch,
                                                                   settings, options):
    # The package builds the dataset itself where xarray's decoding of the CF description
    # (decode_cf_variables, then Dataset) is known to give it; taken that way instead, every
    # variable, attribute, encoding, coordinate and index is the same. Maps in "days" are
    # durations to xarray (timedelta64, NaT where missing).
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        got = inputs.maps(settings, **options)
        monkeypatch.setattr(eqmap, "_LAZILY", None)
        monkeypatch.setattr(eqmap, "_QUICK", False)
        want = inputs.maps(settings, **options)
    assert_same_dataset(got, want)
    shown = lambda ds: [repr(v) for v in ds.variables.values()]
    assert shown(got) == shown(want)


def test_subbox_edges_make_an_equal_area_grid(inputs):
    sub = inputs.maps(DEMO, subbox=True)
    s, n = np.radians(sub.subbox_south.values), np.radians(sub.subbox_north.values)
    w, e = np.radians(sub.subbox_west.values), np.radians(sub.subbox_east.values)
    area = (e - w) * (np.sin(n) - np.sin(s))
    np.testing.assert_allclose(area, 4 * np.pi / 8000, rtol=1e-9)
    # Subboxes in order: bands from south to north, each from the date line eastward.
    assert (sub.subbox_south[0], sub.subbox_north[-1], sub.subbox_west[0]) == (-90, 90, -180)
    assert np.all(np.diff(s) >= 0)
    assert np.all((e > w) & (sub.subbox_east.values <= 180))
    # CF's units of latitude and longitude.
    assert [sub[f"subbox_{side}"].attrs["units"] for side in ("south", "north", "west", "east")] \
        == ["degrees_north", "degrees_north", "degrees_east", "degrees_east"]


# An anomaly, two broken trends of 1950-2010 broken after 1975 and after 1990, and the anomaly
# again, on a regular 5-degree grid.
MIXED = ("1 17 1990 2010 1951 1980 250.4 72 36 0 5\n4 17 1950 2010 66 1975\n"
         "4 17 1950 2010 66 1990\n1 17 1990 2010 1951 1980\n")


def test_dataset_says_what_the_conventions_and_wgs84_say(inputs):
    # Each value written down from CF-1.8, WGS 84 and the README's stacks: the maps of one
    # statistic, unit and attributes, each later than the one before, in one variable.
    ds = inputs.maps(MIXED)
    assert ds.attrs["Conventions"] == "CF-1.8"
    for name, standard, units, axis in (("lat", "latitude", "degrees_north", "Y"),
                                        ("lon", "longitude", "degrees_east", "X")):
        assert {k: ds[name].attrs[k] for k in ("standard_name", "units", "axis")} == \
            {"standard_name": standard, "units": units, "axis": axis}
    edges = ds[ds.lat.attrs["bounds"]].values
    assert np.array_equal(edges, np.stack([np.arange(-90, 90, 5), np.arange(-85, 95, 5)], 1))
    edges = ds[ds.lon.attrs["bounds"]].values
    assert np.array_equal(edges, np.stack([np.arange(-180, 180, 5), np.arange(-175, 185, 5)], 1))
    crs = ds.crs.attrs
    assert (crs["grid_mapping_name"], crs["semi_major_axis"], crs["inverse_flattening"]) == \
        ("latitude_longitude", 6378137.0, 298.257223563)
    maps = {k: v for k, v in ds.data_vars.items() if v.dims[-2:] == ("lat", "lon")}
    assert {k: v.sizes[v.dims[0]] for k, v in maps.items()} == \
        {"anomaly_1": 1, "broken_trend_1": 2, "broken_trend_2": 2, "anomaly_2": 1}
    assert maps["anomaly_1"].dims[0] != maps["anomaly_2"].dims[0]
    for k, v in maps.items():
        assert v.attrs["grid_mapping"] == "crs"
        assert v.attrs["units"] == ("K/year" if k.startswith("broken") else "K")
    day = lambda text: np.datetime64(text, "ns")
    for name, year, bounds in (
            ("broken_trend_1", 1975, [["1950-01-01", "1976-01-01"], ["1976-01-01", "2011-01-01"]]),
            ("broken_trend_2", 1990, [["1950-01-01", "1991-01-01"], ["1991-01-01", "2011-01-01"]])):
        assert maps[name].attrs["break_year"] == year
        time = ds[maps[name].dims[0]]
        assert time.encoding["calendar"] == "proleptic_gregorian"
        assert time.encoding["units"] == "days since 1950-01-01 00:00:00"
        got = ds[time.attrs["bounds"]].values
        assert np.array_equal(got, np.vectorize(day)(bounds))
        assert np.all((got[:, 0] < time.values) & (time.values < got[:, 1]))
        assert np.all(np.diff(time.values) > np.timedelta64(0))


# Each keyword form and the settings record the README gives for it.
KEYWORD_FORMS = [
    (lambda d: d.anomaly(period="JJA", years=(1990, 2010), base=(1951, 1980), blend=250.4,
                         grid=(180, 90), dlat=2),
     "1 15 1990 2010 1951 1980 250.4 180 90 0 2"),
    (lambda d: d.trend("Dec-Feb", (1950, 2010), percent=66, grid=(180, 90), dlat=-2),
     "2 13 1950 2010 66 0 250.4 180 90 0 -2"),
    (lambda d: d.stdev("January", (1951, 1980), percent=80, blend=-1, grid=(180, 90)),
     "3 1 1951 1980 80 0 -1 180 90 0 2"),
    (lambda d: d.broken_trend("annual", (1950, 2010), break_year=1975, percent=66,
                              grid=(144, 72), offset=0.5),
     "4 17 1950 2010 66 1975 250.4 144 72 0.5 2.5"),
    (lambda d: d.series("Jan-Dec", (1950, 2010), every=5, blend=1500, grid=(72, 36)),
     "-5 17 1950 2010 0 0 1500 72 36 0 5"),
    (lambda d: d.anomaly("Jul-Nov", (1991, 2010), grid=(72, 36)),
     "1 705 1991 2010 0 0 250.4 72 36 0 5"),
    (lambda d: d.trend("monthly", (1951, 2010), percent=80, latest_start=1960, grid=(90, 45)),
     "2 19 1951 2010 80 1960 250.4 90 45 0 4"),
    # The fields by their aliases and parts, in place of the forms' own keywords.
    (lambda d: d.trend("Dec-Feb", (1950, 2010), ok=66, okstart=1960, grid=(180, 90)),
     "2 13 1950 2010 66 1960 250.4 180 90 0 2"),
    (lambda d: d.stdev("January", (1951, 1980), ok=80, grid=(72, 36)),
     "3 1 1951 1980 80 0 250.4 72 36 0 5"),
    (lambda d: d.broken_trend("annual", (1950, 2010), 1975, ok=66, grid=(72, 36)),
     "4 17 1950 2010 66 1975 250.4 72 36 0 5"),
    (lambda d: d.anomaly("annual", (1990, 2010), base1=1961, base2=1990, grid=(72, 36)),
     "1 17 1990 2010 1961 1990 250.4 72 36 0 5"),
    (lambda d: d.series("annual", (1950, 2010), every=10, base1=1961, grid=(72, 36)),
     "-10 17 1950 2010 1961 1980 250.4 72 36 0 5"),
    # A grid of one's own by its columns and rows: dlat 180/JM, a regular grid.
    (lambda d: d.anomaly("annual", (1990, 2010), im=100, jm=50),
     "1 17 1990 2010 0 0 250.4 100 50 0 3.6"),
]


@pytest.mark.parametrize("form, text", KEYWORD_FORMS,
                         ids=["anomaly", "trend", "stdev", "broken trend", "series",
                              "custom period", "monthly trend", "trend by aliases",
                              "stdev by alias", "broken trend by alias", "anomaly by parts",
                              "series by a part", "grid by im and jm"])
def test_keyword_form_is_its_settings_record(inputs, form, text):
    assert_same_dataset(form(inputs), inputs.maps(text + "\n"))


# Spellings of one request by its named fields, Python's and the server's alike: one record,
# the settings record README.md's table gives.
SPELLINGS = [
    ("1 15 1990 2010 1951 1980 250.4 72 36 0 5\n",
     [dict(period="JJA", years=(1990, 2010), grid=5),
      dict(period=15, year1=1990, year2="2010", grid="5"),
      dict(period="jun-aug", years=(1990, 2010), grid=(72, 36), blend=250.4),
      dict(period="jja", years=(1990, 2010), im=72, jm=36),
      dict(period="JJA ", years=["1990", "2010"],
           grid="72,36", radius=250, share=0.4, offset=1e-50, polar=False)]),
    ("2 13 1950 2010 66 1960 250.4 180 90 0 -2\n",
     [dict(stat="trend", period="djf", years=(1950, 2010), percent=66, latest_start=1960,
           grid=2, polar=True),
      dict(stat="trend", period="Dec-Feb", year1=1950, year2=2010, ok=66, okstart=1960,
           grid=(180, 90), dlat=-2.0)]),
    ("-5 705 1950 2010 0 0 -1 72 36 0 5\n",
     [dict(series=5, period="Jul-Nov", years=(1950, 2010), base=(0, 0), surface="ocean",
           grid=5),
      dict(every=5, period=705, years=(1950, 2010), base=(0, 0), blend=-1, grid=5)]),
]


@pytest.mark.parametrize("record, spellings", SPELLINGS, ids=["anomaly", "trend", "series"])
def test_named_fields_give_one_record(record, spellings):
    for fields in spellings:
        assert eqmap._settings.request(**fields).record == record, fields


def test_named_fields_make_the_maps_of_their_record(inputs):
    record, (fields, *_) = SPELLINGS[1]
    assert_same_dataset(inputs.maps(**fields), inputs.maps(record))
    with pytest.raises(TypeError):
        inputs.maps(record, period="djf")
    with pytest.raises(TypeError):
        inputs.maps(colour="red")


@pytest.mark.parametrize("period, code", [
    ("Jan", 1), ("december", 12), ("DJF", 13), ("Dec-Feb", 13), ("son", 16), ("annual", 17),
    ("Jan-Dec", 17), ("Annual (Dec-Nov)", 18), ("Monthly", 19), ("seasonal", 20),
    ("Jul-Nov", 705), ("Nov-Feb", 1104), ("Feb-Jan", 212), (1203, 1203)])
def test_period_names(period, code):
    assert eqmap.period_code(period) == code


@pytest.mark.parametrize("call, error", [
    (lambda d: d.anomaly("Jum", (1990, 2010)), ValueError),
    (lambda d: d.anomaly(True, (1990, 2010)), TypeError),
    (lambda d: d.anomaly(17, 1990), TypeError),
    (lambda d: d.anomaly(17, (1990.5, 2010)), TypeError),
    (lambda d: d.anomaly(17, (1990, 2010), blend="near"), eqmap.Error),
    (lambda d: d.anomaly(17, (1990, 2010), colour="red"), TypeError),
    (lambda d: d.series(17, (1990, 2010), every=0), ValueError),
    (lambda d: d.maps(b"1 17 1990 2010 0 0 250.4 72 36 0 5"), TypeError),
    (lambda d: d.maps(DEMO, threads=-1), ValueError),
    (lambda d: d.maps(DEMO, units=""), ValueError),
    (lambda d: d.maps(DEMO, units="K, kelvin"), ValueError),
    (lambda d: d.maps(DEMO, long_name="two\nlines"), ValueError),
    (lambda d: d.maps(DEMO, long_name="bell\x07"), ValueError),
    (lambda d: d.maps(DEMO, units="K\x1b[31m"), ValueError),
    (lambda d: d.maps(DEMO, long_name="csi\x9b"), ValueError),
    (lambda d: d.maps(DEMO, standard_name="Air Temperature"), ValueError),
    (lambda d: d.maps(DEMO, standard_name="air_temperature "), ValueError),
])
def test_keyword_mistakes_are_refused_before_a_run(inputs, call, error):
    with pytest.raises(error):
        call(inputs)


# Settings eqmap refuses, each for a reason of its own.
REFUSED = {
    "year1 too low": "1 17 1590 2010 0 0 250.4 72 36 0 5\n",
    "year2 too high": "1 17 1990 2990 0 0 250.4 72 36 0 5\n",
    "wrong task/type combo": "1 19 1990 2010 0 0 250.4 72 36 0 5\n",
    "a period code of no period": "2 0 1990 2010 0 0 250.4 72 36 0 5\n",
    "a period longer than a year": "3 1213 1951 1980 0 0 250.4 72 36 0 5\n",
    "polar rows that do not fit": "1 17 1990 2010 0 0 250.4 72 36 0 5.3\n",
    "malformed number": "1 17 199x 2010 0 0 250.4 72 36 0 5\n",
    "end of input in the record": "1 17 1990 2010\n",
    "grid beyond the regridding": "1 17 1990 2010 0 0 250.4 721 36 0 5\n",
    "malformed task line": "1 17 1990 2010 0 0 250.4 72 36 0 5\n2 17 1950 20x0 0 0\n",
    "no text": "",
    "a warned record, then a refusal": "1 17 1590 2010 0 0\n250.4 72 36 0 5 9\n",
}


@pytest.mark.parametrize("settings", REFUSED.values(), ids=REFUSED.keys())
def test_refusal_raises_eqmaps_message(inputs, run_eqmap, settings):
    run = run_eqmap(settings)
    assert run.status != 0 and run.message
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        with pytest.raises(eqmap.Error) as e:
            inputs.maps(settings)
    assert str(e.value) == run.message
    assert e.value.status == run.status
    # The lines eqmap wrote on standard output before it stopped.
    assert e.value.report == run.stdout.splitlines()
    assert [str(w.message) for w in seen] == [l.removeprefix("eqmap: warning: ")
                                              for l in run.warnings]


def test_missing_ocean_file_refuses_only_the_maps_that_use_it(tmp_path, data_dir):
    (tmp_path / "TS_DATA").symlink_to(data_dir / "TS_DATA")
    land_only = eqmap.open(tmp_path)
    ds = land_only.anomaly(17, (1990, 2010), blend=1500, grid=(72, 36))  # ocean ignored
    assert "Tsurf" in ds.anomaly.attrs["record_title"]
    with pytest.raises(eqmap.Error) as e:
        land_only.anomaly(17, (1990, 2010), grid=(72, 36))
    assert e.value.status == 2
    assert str(e.value).startswith(f"{tmp_path / 'SST_DATA'}: cannot open the file: ")
    # Without an ocean file no file is involved: the request is refused in words.
    with pytest.raises(eqmap.Error) as e:
        eqmap.open(tmp_path / "TS_DATA").anomaly(17, (1990, 2010), grid=(72, 36))
    assert e.value.status == 2 and e.value.field == "surface"
    assert str(e.value) == ("SST_DATA: no ocean series was given: these inputs hold the land "
                            "series alone, and the request uses the ocean")
    assert "only maps of the land alone can be made" in e.value.words


# Settings eqmap runs with warnings on standard error.
WARNED = {
    "a map without values": "1 17 1990 2010 1700 1710 250.4 72 36 0 5\n",
    "last year before the first": "2 17 2010 1990 0 0 250.4 72 36 0 5\n",
    "percentage above 100": "3 17 1951 1980 150 0 250.4 72 36 0 5\n",
    "numbers after a task line": "1 17 1990 2010 0 0 250.4 72 36 0 5\n2 17 1950 2010 0 0 7\n",
    "numbers after the settings record": "1 17 1990 2010 0 0\n250.4 72 36 0 5 9\n",
}


@pytest.mark.parametrize("settings", WARNED.values(), ids=WARNED.keys())
def test_warnings_are_eqmaps(inputs, run_eqmap, settings):
    run = run_eqmap(settings)
    assert run.status == 0 and run.warnings
    with pytest.warns(eqmap.EqmapWarning) as seen:
        ds = inputs.maps(settings)
    assert [str(w.message) for w in seen] == [l.removeprefix("eqmap: warning: ")
                                              for l in run.warnings]
    assert all(w.filename == __file__ for w in seen)  # pointing at the caller's line
    want = run.records(72, 36)
    got = [v for v in ds.data_vars.values() if v.dims[-2:] == ("lat", "lon")]
    assert sum(v.shape[0] for v in got) == len(want)


def test_unusual_rows_warn_in_words(inputs, run_eqmap):
    # 36 rows: usual heights from 180 / 38 to 180 / 34.5 degrees; 4.5 is below.
    settings = "2 17 2010 1990 0 0 250.4 72 36 0 4.5\n"
    run = run_eqmap(settings)
    box = [l for l in run.stdout.splitlines() if "latitude with of polar boxes:" in l]
    assert run.status == 0 and len(box) == 1
    polar = box[0].split(":")[1].split()[0]
    with pytest.warns(eqmap.EqmapWarning) as seen:
        inputs.maps(settings)
    said = [str(w.message) for w in seen]
    assert said[0].startswith(f"unusual grid dimensions: the polar rows are {polar} degrees "
                              "high, the other rows 4.5 degrees (for 36 rows a height from ")
    # Then eqmap's own warnings, as it writes them on standard error.
    assert said[1:] == [l.removeprefix("eqmap: warning: ") for l in run.warnings]
    assert run.warnings


def test_two_threads_at_once_give_the_maps_of_one_after_the_other(inputs):
    requests = [TREND_AND_BROKEN, "3 20 1951 1980 75 0 250.4 100 50 -0.3 3.7\n"]
    alone = [inputs.maps(r, mask_and_scale=False) for r in requests]
    together = [None, None]
    start = threading.Barrier(2)

    def make(k):
        start.wait()
        together[k] = inputs.maps(requests[k], mask_and_scale=False)

    threads = [threading.Thread(target=make, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, together):
        assert_same_dataset(b, a)


def test_threads_of_a_run_change_no_bit(inputs):
    assert_same_dataset(inputs.maps(TREND_AND_BROKEN, threads=1),
                        inputs.maps(TREND_AND_BROKEN, threads=3))


def test_the_gil_is_free_while_maps_are_made(inputs):
    # A counter on another thread that gives the interpreter back at every step, while this
    # thread, which the interpreter is not asked to leave for 1000 s, makes maps: the counter
    # moves only if making them lets go of the interpreter.
    request = eqmap._eqmap.Request.parse(TREND_AND_BROKEN)
    ticks, done = [0], threading.Event()

    def count():
        while not done.is_set():
            ticks[0] += 1
            time.sleep(0)

    interval = sys.getswitchinterval()
    counter = threading.Thread(target=count)
    counter.start()
    try:
        sys.setswitchinterval(1000)
        before = ticks[0]
        made = eqmap._eqmap.make_maps(inputs._native, request, 1)
        during = ticks[0] - before
    finally:
        sys.setswitchinterval(interval)
        done.set()
        counter.join()
    assert len(made) == 3
    # Holding the interpreter, the call would leave the counter at 0 exactly.
    assert during > 10


def test_damaged_and_missing_files_are_refused_as_eqmap_refuses_them(tmp_path, data_dir):
    # Files cut short, of no series, or not there, given to eqmap --land/--ocean and to open.
    (tmp_path / "land-cut").write_bytes((data_dir / "TS_DATA").read_bytes()[:100000])
    (tmp_path / "ocean-cut").write_bytes((data_dir / "SST_DATA").read_bytes()[:5000000])
    (tmp_path / "text").write_text("1 17 1990 2010 0 0 250.4 72 36 0 5\n")
    land, ocean = data_dir / "TS_DATA", data_dir / "SST_DATA"
    settings = "1 17 1990 2010 0 0 250.4 72 36 0 5\n"
    cases = [(tmp_path / "land-cut", ocean), (land, tmp_path / "ocean-cut"),
             (tmp_path / "text", ocean), (tmp_path / "missing", ocean),
             (land, tmp_path / "missing")]
    for land_file, ocean_file in cases:
        p = subprocess.run([BUILD / "eqmap", "--land", land_file, "--ocean", ocean_file,
                            "--out", tmp_path], input=settings, capture_output=True, text=True)
        assert p.returncode == 2, p.stderr
        with pytest.raises(eqmap.Error) as e:
            eqmap.open(land_file, ocean_file).maps(settings)
        assert (e.value.status, str(e.value)) == (p.returncode, p.stderr.strip())



def test_a_name_with_a_nul_is_refused_as_pythons_open_refuses_it(data_dir):
    # The C library would open the file named by what comes before the NUL.
    land, ocean = str(data_dir / "TS_DATA"), str(data_dir / "SST_DATA")
    with pytest.raises(ValueError, match="embedded null byte"):
        open(land + "\0x", "rb")
    for args in [(land + "\0x", ocean), (land, ocean + "\0x"), (str(data_dir) + "\0x",)]:
        with pytest.raises(ValueError, match="embedded null byte"):
            eqmap.open(*args)


def test_an_empty_name_is_refused_naming_the_argument(data_dir):
    # An empty name names no file (eqmap refuses --land "" and --ocean "" alike): not a file
    # of no name that cannot be opened, nor, for the ocean, no ocean file.
    land, ocean = str(data_dir / "TS_DATA"), str(data_dir / "SST_DATA")
    for args, what in ((("",), "land"), ((b"",), "land"), (("", ocean), "land"),
                       ((land, ""), "ocean"), ((land, b""), "ocean")):
        with pytest.raises(ValueError) as e:
            eqmap.open(*args)
        assert str(e.value) == f"{what}: an empty file name", args


def test_paths_as_bytes_are_paths(inputs, data_dir):
    # As Python's own open takes them: a folder, the two files.
    settings = "1 17 1990 2010 0 0 250.4 72 36 0 5\n"
    want = inputs.maps(settings)
    for args in [(os.fsencode(data_dir),),
                 (os.fsencode(data_dir / "TS_DATA"), os.fsencode(data_dir / "SST_DATA"))]:
        assert_same_dataset(eqmap.open(*args).maps(settings), want,
                            ignore_global=("history", "source"))


def test_a_pipe_is_refused_at_once_naming_it(tmp_path, data_dir):
    # A pipe without a writer would hold its reader for ever: eqmap and eqmap.open refuse it.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    settings = "1 17 1990 2010 0 0 250.4 72 36 0 5\n"
    for land, ocean in ((fifo, data_dir / "SST_DATA"), (data_dir / "TS_DATA", fifo)):
        p = subprocess.run([BUILD / "eqmap", "--land", land, "--ocean", ocean, "--out",
                            tmp_path], input=settings, capture_output=True, text=True,
                           timeout=60)
        assert (p.returncode, p.stderr) == (
            2, f"{fifo}: cannot open the file: it is a pipe (FIFO), not a regular file\n")
        with pytest.raises(eqmap.Error) as e:
            eqmap.open(land, ocean).maps(settings)
        assert e.value.status == 2
        assert str(e.value) == (f"{fifo}: cannot open the file: it is not a regular file (a "
                                "device, a pipe or a socket), and inputs held in memory are "
                                "read whole from regular files only")


def test_open_refuses_what_is_no_series_file_as_it_opens_it(tmp_path, data_dir):
    # A folder or file that is not there, and a text file, are refused by open itself, named;
    # an ocean file that is not there refuses only the maps that use it (above).
    (tmp_path / "README.md").write_text("# not a series file\n")
    for land, why in ((tmp_path / "nonexistent", "cannot open the file: No such file"),
                      (tmp_path / "README.md", "record 1")):
        with pytest.raises(eqmap.Error) as e:
            eqmap.open(land)
        assert e.value.status == 2
        assert str(e.value).startswith(f"{land}: {why}"), str(e.value)
    with pytest.raises(eqmap.Error) as e:
        eqmap.open(data_dir / "TS_DATA", tmp_path / "README.md")
    assert str(e.value).startswith(f"{tmp_path / 'README.md'}: record 1")
    eqmap.open(data_dir / "TS_DATA", tmp_path / "nonexistent")
