"""Maps of gridded monthly climate series, made in memory, as xarray datasets.

    import eqmap
    data = eqmap.open("demo")                      # demo/TS_DATA and demo/SST_DATA, read once
    ds = data.anomaly(period="Jan-Dec", years=(1990, 2010), base=(1951, 1980),
                      blend=250.4, grid=(360, 180), dlat=1)
    ds.anomaly.sel(lat=52.5, lon=13.5, method="nearest")

`Inputs.maps` takes the very settings text that the eqmap program reads on standard input; the
keyword forms (`anomaly`, `trend`, `stdev`, `broken_trend`, `series`) write that text for you.
The dataset is the one `eqmap-view --netcdf` writes for the same run, as `xarray.open_dataset`
gives it: the same variables, coordinates, bounds, time axes, units, cell methods and
attributes, and the maps' values are those of the run's out_data. A refusal raises
`eqmap.Error` with eqmap's message; the run's warnings go through Python's `warnings`
(category `eqmap.EqmapWarning`): those eqmap writes on standard error, and its report's
warning box of unusual grid dimensions in words. The maps are made with the GIL released, so threads (and
the workers of a Dask cluster) can make many at once.
"""

import builtins as _builtins
import datetime as _datetime
import inspect as _inspect
import math as _math
import os as _os
import re as _re
import stat as _stat
import tempfile as _tempfile
import warnings as _warnings

import numpy as _np
import xarray as _xr

try:
    from xarray.indexes import PandasIndex as _PandasIndex
except ImportError:
    _PandasIndex = None

from . import _eqmap
from . import _settings
from ._eqmap import Error, Series
from ._settings import settings_text, period_code

__all__ = ["open", "Inputs", "Error", "EqmapWarning", "Series", "import_netcdf",
           "settings_text", "period_code", "subbox_edges", "__version__"]

__version__ = "0.1.0"


class EqmapWarning(UserWarning):
    """A warning of a run of eqmap: the run went on, but does less than it was asked."""


def _warn(lines, stacklevel):
    prefix = "eqmap: warning: "
    for line in lines:
        text = line[len(prefix):] if line.startswith(prefix) else line
        _warnings.warn(text, EqmapWarning, stacklevel=stacklevel + 1)


def subbox_edges():
    """The edges of the 8000 subboxes in degrees, as four arrays: south, north, west, east."""
    return _eqmap.subbox_edges()


def _history():
    now = _datetime.datetime.now(_datetime.timezone.utc)
    return now.strftime("%a %b %d %H:%M:%S %Y") + ": eqmap (Python) maps in memory"


class _Default(int):
    """A keyword form's default number, told apart from the same number given: the field given
    by another of its names (ok for percent) takes its place."""

    def __repr__(self):
        return int.__repr__(self)


class _DefaultPair(tuple):
    """A keyword form's default pair, which the pair's parts given (base1, base2) replace."""


_ZERO = _Default(0)
_NO_BASE = _DefaultPair((0, 0))


class Inputs:
    """The land and, when given, ocean series of `eqmap.open`, read once: any number of map
    requests, from any number of threads, use them."""

    def __init__(self, native, description):
        self._native = native
        self._description = description

    def __repr__(self):
        return f"<eqmap.Inputs {self._description}>"

    def maps(self, settings=None, *, subbox=False, threads=0, units="K", standard_name="",
             long_name="", mask_and_scale=True, **fields):
        """The maps of `settings` (the settings record and any task lines, as eqmap reads them
        on standard input) as an xarray.Dataset; or, without settings, of the request's fields
        by name (the names of eqmap-serve's query: stat, period, year1, year2, base1, ...,
        grid, polar; years=(first, last), base=(first, last), grid=(IM, JM) and blend=rlnd
        too), checked whole before any map is made.

        subbox: the 8000 subbox values of every map before regridding instead, along a
        dimension `subbox` with the subboxes' edges (`subbox_south`, `subbox_north`,
        `subbox_west`, `subbox_east`, degrees) as its coordinates.
        threads: threads the run may use (0: all the machine's).
        units, standard_name, long_name: what the series are, as eqmap-view's --units,
        --standard-name and --long-name say it.
        mask_and_scale: as xarray.open_dataset's: False keeps the missing value in the maps
        instead of NaN, so that they hold exactly the values of out_data.
        """
        if settings is not None and not isinstance(settings, str):
            raise TypeError("settings: the text of a settings record and task lines, "
                            f"not {type(settings).__name__}")
        if settings is not None and fields:
            raise TypeError("settings or fields, not both: "
                            f"{', '.join(sorted(fields))} given with a settings text")
        if settings is None and not fields:
            raise TypeError("maps() needs a settings text or the fields of a request")
        if isinstance(threads, bool) or not isinstance(threads, int) or not 0 <= threads <= 1024:
            raise ValueError(f"threads: 0 (all the machine's) to 1024, not {threads!r}")
        _check_texts(units, standard_name, long_name)
        try:
            if settings is not None:
                request = _eqmap.Request.parse(settings)
            else:
                request = _settings.request(**fields)
        except Error as e:
            _warn(e.warnings, 2)
            raise
        _warn(request.warnings, 2)
        # The warning box of unusual row heights, which eqmap writes on standard output only.
        if request.grid_warning:
            _warn([request.grid_warning], 2)
        # The settings' own warnings came with the request; a run gives them first again.
        given = len(request.warnings)
        try:
            made = _eqmap.make_maps(self._native, request, threads)
        except Error as e:
            _warn(e.warnings[given:], 2)
            raise
        _warn(made.warnings[given:], 2)
        source = f"eqmap {__version__} (Python) maps of {self._description}"
        described = made.describe(subbox, units, _history(), source, standard_name, long_name,
                                  mask_and_scale)
        return _dataset(described, subbox, mask_and_scale)

    def anomaly(self, period, years, base=_NO_BASE, **grid):
        """The anomaly of `period` over `years` (first, last) against the base years `base`
        ((0, 0): 1951-1980; a six-digit first year such as 195107 starts the base in July)."""
        return self._keyword(1, period, years, {"base": base}, grid)

    def trend(self, period, years, percent=_ZERO, latest_start=_ZERO, **grid):
        """The change of the least-squares line over `years`; `percent` of the periods must be
        present, and a series' first present period must lie in `latest_start` or before
        (0: no limit)."""
        return self._keyword(2, period, years,
                             {"percent": percent, "latest_start": latest_start}, grid)

    def stdev(self, period, years, percent=_ZERO, **grid):
        """The standard deviation of the period means over `years`, `percent` of them
        present."""
        return self._keyword(3, period, years, {"percent": percent}, grid)

    def broken_trend(self, period, years, break_year, percent=_ZERO, **grid):
        """The slopes before and after the end of `break_year` (two maps)."""
        return self._keyword(4, period, years, {"percent": percent, "break_year": break_year},
                             grid)

    def series(self, period, years, base=_NO_BASE, every=None, **grid):
        """A series of anomaly maps: one per period in turn from the first year to the last,
        or one every `every` years; it ends at its first map without values."""
        if every is not None and (isinstance(every, bool) or not isinstance(every, int)
                                  or every < 1):
            raise ValueError(f"every: a number of years, 1 or more, not {every!r}")
        return self._keyword(0 if every is None else -every, period, years, {"base": base}, grid)

    _MAP_OPTIONS = ("subbox", "threads", "units", "standard_name", "long_name",
                    "mask_and_scale")

    def _keyword(self, task, period, years, numbers, options):
        maps_options = {k: options.pop(k) for k in self._MAP_OPTIONS if k in options}
        stat = {0: "anomaly", 1: "anomaly", 2: "trend", 3: "stdev", 4: "broken"}[max(task, 0)]
        # A default the options give by another name (ok=66, base1=1961) gives way to it.
        numbers = {k: v for k, v in numbers.items()
                   if not (isinstance(v, (_Default, _DefaultPair))
                           and any(_settings.same_field(k, o) for o in options))}
        named = {"stat": stat, "period": period, "years": years, **numbers}
        if task <= 0:
            named["series"] = -task
        # The keyword forms' defaults: the 250.4 blend and the 1-degree grid of 360 x 180.
        if not any(k in options for k in ("blend", "rlnd", "surface", "radius", "share")):
            named["blend"] = 250.4
        if not any(k in options for k in ("grid", "im", "jm")):
            named["grid"] = (360, 180)
        elif "grid" not in options:
            named["grid"] = "custom"  # im and jm given: a grid of one's own
        for k, v in options.items():
            if k in named:
                raise TypeError(f"{k} given twice")
            named[k] = v
        return self.maps(**named, **maps_options)


def _check_texts(units, standard_name, long_name):
    """The texts that go into the metadata, checked as the viewer checks its options (one
    check in the library); an empty standard or long name is none."""
    for what, text in (("units", units), ("standard_name", standard_name),
                       ("long_name", long_name)):
        if not isinstance(text, str):
            raise ValueError(f"{what}: a text, not {text!r}")
        if what != "units" and not text:
            continue
        fault = _eqmap.text_fault(what, text)
        if fault:
            raise ValueError(f"{what}: {fault}, not {text!r}")


# The dataset is what xarray.decode_cf makes of the described variables, built without the
# cost of its general way where the outcome is plain (xarray's own decoding takes the rest):
# - a variable that no coder of decode_cf_variable acts on (no attribute below, no units of
#   time) comes out of it with its values wrapped to be indexed lazily and their dtype in its
#   encoding, so it is made so at once;
# - a time axis of double values in "days since" a date, and its bounds, decode to datetime64
#   values: (value * 86400e9 ns) truncated to whole nanoseconds after the date, as
#   decode_cf_datetime computes them. decode_cf would decode the first and last value of each
#   to learn the dtype and then the whole axis again, through pandas (about a fifth of a
#   millisecond for an axis and its bounds). Dates beyond the years 1700-2200 (where pandas
#   would run out of nanoseconds and decode_cf_datetime takes another way), other units, or
#   an xarray whose decoding of a sample of dates differs go to xarray.

# Attributes that some coder of decode_cf_variable acts on.
_CODED = frozenset(("units", "calendar", "_FillValue", "missing_value", "scale_factor",
                    "add_offset", "_Unsigned", "dtype", "coordinates"))
# Units that decode_cf_variable takes for durations (its CFTimedeltaCoder).
_DURATIONS = getattr(_xr.coding.times, "TIME_UNITS",
                     frozenset(("days", "hours", "minutes", "seconds", "milliseconds",
                                "microseconds", "nanoseconds")))
_DAYS_SINCE = _re.compile(r"days since (\d{4})-(\d\d)-(\d\d) 00:00:00")
_EPOCH = _datetime.date(1970, 1, 1)
_FIRST_DAY = (_datetime.date(1700, 1, 1) - _EPOCH).days  # in days since 1970
_LAST_DAY = (_datetime.date(2200, 1, 1) - _EPOCH).days
_NS_PER_DAY = 86400e9


def _inert(attrs, dtype, masked_here):
    """Whether decode_cf_variable leaves a variable of these attributes and dtype as it is (but
    for its lazy wrapping and the encoding's dtype); masked_here: its _FillValue already went
    to the encoding (the maps masked as they were copied), or masking is not asked for."""
    if dtype.kind not in "fi" or not dtype.isnative:
        return False
    for k in attrs.keys() & _CODED:
        if k == "units":
            units = attrs[k]
            if not isinstance(units, str) or "since" in units or units in _DURATIONS:
                return False
        elif not (k == "_FillValue" and masked_here):
            return False
    return True


# The wrapping of values that decode_cf_variable gives them; without it (an xarray of other
# ways), every variable goes to xarray.
_LAZILY = getattr(getattr(getattr(_xr, "core", None), "indexing", None), "LazilyIndexedArray",
                  None)


def _lazy(dims, values, attrs, encoding):
    return _xr.Variable(dims, _LAZILY(values), attrs, encoding, fastpath=True)


def _days_since(values, units):
    """values in units "days since D 00:00:00" as datetime64[ns], as decode_cf_datetime
    decodes them, or None when it is not known to decode them so."""
    m = _DAYS_SINCE.fullmatch(units)
    if m is None or values.dtype != _np.float64 or values.size == 0:
        return None
    try:
        day = (_datetime.date(int(m[1]), int(m[2]), int(m[3])) - _EPOCH).days
    except ValueError:
        return None
    listed = values.ravel().tolist() if values.size <= 64 else (values.min(), values.max())
    low, high = min(listed), max(listed)  # NaN fails the test below
    if not (-1e5 <= low and high <= 1e5 and _FIRST_DAY <= day + _math.floor(low)
            and day + _math.ceil(high) <= _LAST_DAY):
        return None
    nanoseconds = (values * _NS_PER_DAY).astype(_np.int64)  # truncated, as xarray does
    nanoseconds += day * 86400 * 10**9
    return nanoseconds.view("datetime64[ns]")


def _dates_agree():
    """Whether _days_since gives what this xarray's decode_cf_datetime gives, on a sample."""
    sample = _np.array([[-36524.5, -0.5], [0.0, 0.5], [15.5, 1e-9], [29.75, 36890.5]])
    units = "days since 1950-01-01 00:00:00"
    try:
        want = _xr.coding.times.decode_cf_datetime(sample, units, "proleptic_gregorian")
    except Exception:
        return False
    got = _days_since(sample, units)
    return got is not None and want.dtype == got.dtype and _np.array_equal(want, got)


_dates_checked = None


def _time_axis(name, raw, taken):
    """name's variable and its bounds decoded, as decode_cf decodes a time axis of these
    variables, or None when _days_since does not decode them."""
    global _dates_checked
    dims, attrs, values = raw[name]
    units, calendar = attrs.get("units"), attrs.get("calendar")
    if not isinstance(units, str) or calendar not in ("proleptic_gregorian", "standard",
                                                      "gregorian"):
        return None
    if attrs.keys() & _CODED - {"units", "calendar"}:
        return None
    parts = [(name, dims, attrs, values)]
    bounds = attrs.get("bounds")
    if bounds in raw:
        b_dims, b_attrs, b_values = raw[bounds]
        if bounds in taken or b_attrs.keys() & _CODED:
            return None
        parts.append((bounds, b_dims, b_attrs, b_values))
    if _dates_checked is None:
        _dates_checked = _dates_agree()
    if not _dates_checked:
        return None
    out = {}
    for n, d, a, v in parts:
        dates = _days_since(v, units)
        if dates is None:
            return None
        out[n] = _lazy(d, dates, {k: x for k, x in a.items() if k not in ("units", "calendar")},
                       {"units": units, "calendar": calendar, "dtype": v.dtype})
    return out


def _subbox_variables():
    """The subboxes' numbers and edges as raw variables (dims, attributes, values)."""
    global _subbox_edges
    if _subbox_edges is None:
        _subbox_edges = _eqmap.subbox_edges()
    south, north, west, east = _subbox_edges
    out = {"subbox": (("subbox",), {"long_name": "subbox number"},
                      _np.arange(1, 8001, dtype=_np.int32))}
    for side, edge, axis in (("south", south, "north"), ("north", north, "north"),
                             ("west", west, "east"), ("east", east, "east")):
        out["subbox_" + side] = (("subbox",), {"long_name": f"{side} edge of the subbox",
                                               "units": "degrees_" + axis}, edge.copy())
    return out


_subbox_edges = None


def _dataset(described, subbox, mask_and_scale):
    raw = {}
    fills = {}  # the maps masked as they were copied: their _FillValue goes to the encoding
    for name, dims, attrs, values, masked in described["variables"]:
        # The subboxes have their own edges: the grid's coordinates, bounds and mapping go.
        if subbox and (name == "crs" or ("subbox" not in dims and ("lat" in dims
                                                                    or "lon" in dims))):
            continue
        attrs = dict(attrs)
        if subbox:
            attrs.pop("grid_mapping", None)
        if masked:
            fills[name] = attrs.pop("_FillValue")
        raw[name] = (tuple(dims), attrs, values)
    if subbox:
        raw.update(_subbox_variables())
    # The bounds of a time axis take its units (and are decoded with it, by either way).
    linked = {a["bounds"] for _, a, _ in raw.values()
              if isinstance(a.get("units"), str) and "since" in a["units"] and "bounds" in a}
    decoded = {}
    plain = {}  # the values of the variables decoded here, as numpy arrays
    for name, (dims, attrs, values) in raw.items():
        if name in decoded or _LAZILY is None:
            continue
        if name not in linked and _inert(attrs, values.dtype, name in fills or not mask_and_scale):
            encoding = {"dtype": values.dtype}
            if name in fills:
                encoding["_FillValue"] = fills[name]
            decoded[name] = _lazy(dims, values, attrs, encoding)
            plain[name] = values
        else:
            axis = _time_axis(name, raw, decoded) or {}
            decoded.update(axis)
            plain.update((n, v.values) for n, v in axis.items())
    # The rest as xarray decodes them, with the coordinates their attributes name.
    rest = {n: _xr.Variable(d, v, a) for n, (d, a, v) in raw.items() if n not in decoded}
    rest, attrs, named = _xr.conventions.decode_cf_variables(
        rest, dict(described["attributes"]), mask_and_scale=mask_and_scale)
    for name, v in rest.items():
        if name in fills:
            v.encoding["_FillValue"] = fills[name]
        decoded[name] = v
    # The coordinates decode_cf keeps: the dimensions' own variables, the subboxes' edges,
    # those the attributes name.
    variables = {n: decoded[n] for n in raw}
    named = set(named) & variables.keys()
    if subbox:
        named |= {f"subbox_{s}" for s in ("south", "north", "west", "east")}
    if not _QUICK:
        ds = _xr.Dataset(variables, attrs=attrs)
        return ds.set_coords(named) if named else ds
    # As Dataset makes a dataset of variables that share their dimensions' sizes (which it
    # checks here too): each dimension's own variable an index, its variable the index's. The
    # index of values decoded here is made of them at once (from_variables would find them
    # through the variable's wrappings, which costs more than the index).
    indexes = {}
    for name, v in variables.items():
        if v.dims == (name,):
            if name in plain:
                index = _PandasIndex(plain[name], name, coord_dtype=plain[name].dtype)
                index.index.name = name
            else:
                index = _PandasIndex.from_variables({name: v}, options={})
            indexes[name] = index
            variables[name] = index.create_variables({name: v})[name]
    return _xr.Dataset._construct_direct(variables, named | indexes.keys(), attrs=attrs,
                                         indexes=indexes)


def _quick():
    """Whether this xarray has the ways of making a dataset of its parts that _dataset takes
    (those of the xarray of Debian 12 and later): else it goes through Dataset itself."""
    try:
        made = _inspect.signature(_xr.Dataset._construct_direct).parameters
        index = _inspect.signature(_PandasIndex.from_variables).parameters
    except (AttributeError, TypeError, ValueError):
        return False
    return {"variables", "coord_names", "attrs", "indexes"} <= made.keys() and \
        "options" in index and hasattr(_PandasIndex, "create_variables")


_QUICK = _quick()


def _is_folder(path):
    return isinstance(path, (str, _os.PathLike)) and _os.path.isdir(path)


def _path(path, what):
    """path as a str (os.fspath, then bytes decoded as os.fsdecode does), refused as Python's
    own open refuses it when it holds a NUL (the library would open the file named by what
    comes before it), and refused when empty, which names no file (eqmap refuses --land ""
    alike; the library would say it cannot open a file of no name, or take no ocean file)."""
    path = _os.fspath(path)
    if not path:
        raise ValueError(f"{what}: an empty file name")
    if ("\0" if isinstance(path, str) else b"\0") in path:
        raise ValueError(f"{what}: embedded null byte")
    return _os.fsdecode(path)


def _read_regular(path, what):
    """The bytes of the regular file path; what is not one (a pipe, which would wait for a
    writer, or a device) is refused at once, naming it, as eqmap refuses it."""
    path = _path(path, what)
    fd = _os.open(path, _os.O_RDONLY | getattr(_os, "O_NONBLOCK", 0))
    with _builtins.open(fd, "rb") as f:
        if not _stat.S_ISREG(_os.fstat(fd).st_mode):
            raise _refusal(f"{_os.fsdecode(path)}: cannot open the file: it is not a regular "
                           "file (a device, a pipe or a socket), and inputs held in memory are "
                           "read whole from regular files only")
        return f.read()


def _refusal(message):
    """An eqmap.Error of an input that cannot be read (status 2), as the module raises it."""
    e = Error(message)
    e.status, e.message, e.detail, e.report, e.warnings = 2, message, "", [], []
    e.field, e.words = "", message
    return e


def open(land, ocean=None):
    """The land and ocean series to make maps from, read once.

    land: a folder holding TS_DATA and SST_DATA (ocean then not given), a land file, or a
    Series (import_netcdf). ocean: the ocean file or Series, or None for none (a request that
    uses the ocean is then refused, as eqmap refuses a missing SST_DATA).
    The files are checked as they are opened: one that is not there (but the ocean file, which
    only the requests that use it need) or that is no series file raises eqmap.Error naming it.
    """
    if not isinstance(land, Series):
        land = _path(land, "land")
    if ocean is not None and not isinstance(ocean, Series):
        ocean = _path(ocean, "ocean")
    if _is_folder(land):
        if ocean is not None:
            raise ValueError("ocean: not given with a folder, whose SST_DATA is the ocean file")
        folder = _os.fspath(land)
        return _checked(Inputs(_eqmap.Inputs.open(_os.path.join(folder, "TS_DATA"),
                                                  _os.path.join(folder, "SST_DATA")), folder))
    if isinstance(land, Series) or isinstance(ocean, Series):
        def as_bytes(s):
            if s is None or isinstance(s, Series):
                return None if s is None else s.to_bytes()
            return _read_regular(s, "land" if s is land else "ocean")
        return _checked(Inputs(_eqmap.Inputs.from_bytes(as_bytes(land), as_bytes(ocean)),
                               "series in memory"))
    land_path = _os.fspath(land)
    ocean_path = "" if ocean is None else _os.fspath(ocean)
    described = land_path + (", " + ocean_path if ocean_path else "")
    return _checked(Inputs(_eqmap.Inputs.open(land_path, ocean_path), described))


def _checked(inputs):
    """The inputs, once their files are known to be series files a run takes (a missing ocean
    file refuses only the requests that use the ocean)."""
    inputs._native.check()
    return inputs


def import_netcdf(path_or_dataset, out=None, *, var="", to_celsius=False, mask="",
                  mask_ocean=False, mask_var="", min_cover=0.5, distance=0.0,
                  title_distance=1200, title=""):
    """A gridded field of monthly means (a NetCDF file, or an xarray.Dataset) as a subbox
    series, with eqmap-import's options: written to the series file `out` (returns the
    importer's summary line), or, without `out`, returned as a Series that `open` takes.
    """
    o = _eqmap.ImportOptions()
    o.var = var or ""
    o.to_celsius = bool(to_celsius)
    o.mask = _path(mask, "mask") if mask else ""
    o.mask_ocean = bool(mask_ocean)
    o.mask_var = mask_var or ""
    if not _real_number(min_cover) or not 0 <= min_cover <= 1:
        raise ValueError(f"min_cover: a fraction from 0 to 1, not {min_cover!r}")
    o.min_cover = float(min_cover)
    if not _real_number(distance) or not abs(distance) <= 1e30:
        raise ValueError(f"distance: a number of magnitude 1e30 at most, not {distance!r}")
    o.distance = float(distance)
    if (isinstance(title_distance, bool) or not isinstance(title_distance, int)
            or not -999 <= title_distance <= 9999):
        raise ValueError(f"title_distance: a whole number from -999 to 9999, "
                         f"not {title_distance!r}")
    o.title_distance = title_distance
    title = title or ""
    if len(title) > 32 or any(not " " <= c <= "~" for c in title):
        raise ValueError(f"title: at most 32 characters of printable ASCII, not {title!r}")
    o.title = title
    if isinstance(path_or_dataset, _xr.Dataset):
        with _tempfile.TemporaryDirectory(prefix="eqmap-import-") as scratch:
            # Named as the file it came from, when it did, for the series' default title.
            name = _os.path.basename(path_or_dataset.encoding.get("source", "")) or "dataset.nc"
            o.input = _os.path.join(scratch, name)
            path_or_dataset.to_netcdf(o.input)
            return _import(o, out)
    o.input = _path(path_or_dataset, "path_or_dataset")
    return _import(o, out)


def _real_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def _import(o, out):
    if out is None:
        return _eqmap.import_field(o)
    o.out = _path(out, "out")
    return _eqmap.import_series(o)
