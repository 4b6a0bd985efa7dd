"""The keyword forms' requests: Python values of the request's fields, by the names of the
library's one vocabulary (the fields of eqmap-serve's query, the same names, aliases and
kinds), written as the fields' text for the library, which reads and checks them."""

import numbers

from . import _eqmap

# name -> (kind, parts), and name -> the field's own name, for every name and alias of the
# vocabulary.
_FIELDS = {}
_NAME = {}
for _name, _aliases, _kind, _default, _parts in _eqmap.fields():
    for _n in [_name, *_aliases]:
        _FIELDS[_n] = (_kind, _parts)
        _NAME[_n] = _name


def is_field(name):
    """Whether `name` names a field of a request (or an alias of one)."""
    return name in _FIELDS


def same_field(a, b):
    """Whether the names a and b give the same value of a request: one field by two of its
    names (percent and ok), or a pair and one of its parts (base and base1)."""
    if not (is_field(a) and is_field(b)):
        return False
    fa, fb = _NAME[a], _NAME[b]
    return fa == fb or fa in _FIELDS[fb][1] or fb in _FIELDS[fa][1]


def _number_text(name, v, integer):
    if isinstance(v, str):
        return v  # the library reads it as a query's text, and refuses it in its words
    if isinstance(v, bool) or not isinstance(v, numbers.Real):
        raise TypeError(f"{name}: a number, not {v!r}")
    if isinstance(v, numbers.Integral):
        return str(int(v))
    if integer:
        raise TypeError(f"{name}: a whole number, not {v!r}")
    return repr(float(v))


def _text(name, v):
    """The text of value v of field `name`, as the library reads a field of a query."""
    kind, parts = _FIELDS[name]
    if kind == "flag":
        if isinstance(v, bool) or v in (0, 1):
            return "1" if v else "0"
        if isinstance(v, str):
            return v
        raise TypeError(f"{name}: True or False, not {v!r}")
    if kind == "pair" or (name == "grid" and isinstance(v, (tuple, list))):
        if isinstance(v, (str, bytes)) or not hasattr(v, "__len__") or len(v) != 2:
            raise TypeError(f"{name}: a pair (first, last), not {v!r}")
        part_kinds = [_FIELDS[p][0] for p in parts] if parts else ["integer", "integer"]
        return ",".join(_number_text(name, x, k == "integer") for x, k in zip(v, part_kinds))
    if kind == "maps":
        if isinstance(v, str):
            return v
        if isinstance(v, (tuple, list)) and not any(isinstance(x, (tuple, list)) for x in v):
            return ",".join(str(x) for x in v)
        raise TypeError(f"{name}: a further map (STAT, PERIOD, YEAR1, YEAR2, F5, F6), not {v!r}")
    if kind == "choice":
        if isinstance(v, str):
            return v
        if name in ("period", "grid") and isinstance(v, numbers.Real) and not isinstance(v, bool):
            # A period code; a grid of that many degrees ("2.5", "1").
            if isinstance(v, numbers.Integral) or float(v).is_integer():
                return str(int(v))
            return repr(float(v))
        raise TypeError(f"{name}: a name, not {v!r}")
    return _number_text(name, v, kind == "integer")


def fields(**given):
    """The fields of a request, [(name, text)], from keyword values: a number, a name, a pair
    (years=(1990, 2010)), True or False (polar); further maps ("and") as a list of them.
    None leaves a field out. An unknown name is a TypeError."""
    out = []
    for name, v in given.items():
        if not is_field(name):
            raise TypeError(f"unexpected keyword argument {name!r}: not a field of a request")
        if v is None:
            continue
        if _FIELDS[name][0] == "maps" and isinstance(v, (tuple, list)) and v and \
                all(isinstance(x, (str, tuple, list)) for x in v):
            out.extend((name, _text(name, x)) for x in v)
        else:
            out.append((name, _text(name, v)))
    return out


def request(**given):
    """The library's request of keyword fields, checked whole (eqmap.Error with the field and
    the fault in words)."""
    return _eqmap.Request.from_fields(fields(**given))


def period_code(period):
    """The period code of `period`: a code as eqmap takes it (1-20, or 100·m + L), a month
    ("Jan", "January"), a season ("DJF", "Dec-Feb", ...), "annual" or "Jan-Dec" (17), "Dec-Nov"
    (18), "monthly" (19), "seasonal" (20), or a run of months "Jul-Nov" (705)."""
    if isinstance(period, numbers.Integral) and not isinstance(period, bool):
        return int(period)
    if not isinstance(period, str):
        raise TypeError(f"period: a period code or name, not {type(period).__name__}")
    code = _eqmap.period_code(period)
    if code is None:
        raise ValueError(f"period {period!r}: not a month (Jan), a season (DJF, Dec-Feb), annual, "
                         "Dec-Nov, monthly, seasonal, a run of months (Jul-Nov) or a period code")
    return code


_STATISTICS = {1: "anomaly", 2: "trend", 3: "stdev", 4: "broken"}


def settings_text(task, period, years, fields=(0, 0), *, blend=250.4, grid=(360, 180),
                  dlat=None, offset=0):
    """The settings record: `task` (1 anomaly, 2 trend, 3 standard deviation, 4 broken trend,
    0 or -n a series), `period` (period_code), `years` (first, last), `fields` (the task's
    fifth and sixth fields), `blend` (rlnd), `grid` (IM, JM), `dlat` (the interior row height;
    None: 180/JM, a regular grid; negative: polar averaging) and `offset`, as the library
    writes it."""
    if isinstance(task, bool) or not isinstance(task, numbers.Integral):
        raise TypeError(f"task: a whole number, not {task!r}")
    if isinstance(fields, (str, bytes)) or not hasattr(fields, "__len__") or len(fields) != 2:
        raise TypeError(f"fields: a pair (fifth, sixth), not {fields!r}")
    stat = _STATISTICS.get(int(task), "anomaly" if task <= 0 else str(int(task)))
    numbers_of = {"anomaly": ("base1", "base2"), "trend": ("percent", "latest_start"),
                  "stdev": ("percent", None), "broken": ("percent", "break_year")}
    named = {"stat": stat, "period": period_code(period), "years": years, "blend": blend,
             "grid": grid, "dlat": dlat, "offset": offset}
    if task <= 0:
        named["series"] = -int(task)
    for name, value in zip(numbers_of.get(stat, ()), fields):
        if name:
            named[name] = value
    return request(**named).record
