"""The settings record of the keyword forms, written as eqmap reads it on standard input:
task, type, year1, year2, the two fields of the task, rlnd, IM, JM, offset, dlat."""

import numbers

_MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"]
_FULL = ["january", "february", "march", "april", "may", "june", "july", "august",
         "september", "october", "november", "december"]
# The named periods and their codes; a run of months "Mmm-Mmm" that is none of them is the
# custom code 100·m + L (L months from month m).
_NAMED = {"djf": 13, "dec-feb": 13, "mam": 14, "mar-may": 14, "jja": 15, "jun-aug": 15,
          "son": 16, "sep-nov": 16, "annual": 17, "jan-dec": 17, "annual (jan-dec)": 17,
          "dec-nov": 18, "annual (dec-nov)": 18, "monthly": 19, "seasonal": 20}


def period_code(period):
    """The period code of `period`: a code as eqmap takes it (1-20, or 100·m + L), a month
    ("Jan", "January"), a season ("DJF", "Dec-Feb", ...), "annual" or "Jan-Dec" (17), "Dec-Nov"
    (18), "monthly" (19), "seasonal" (20), or a run of months "Jul-Nov" (705)."""
    if isinstance(period, numbers.Integral) and not isinstance(period, bool):
        return int(period)
    if not isinstance(period, str):
        raise TypeError(f"period: a period code or name, not {type(period).__name__}")
    name = " ".join(period.lower().split())
    if name in _NAMED:
        return _NAMED[name]
    for table in (_MONTHS, _FULL):
        if name in table:
            return table.index(name) + 1
    first, dash, last = name.partition("-")
    if dash and first in _MONTHS and last in _MONTHS:
        m, n = _MONTHS.index(first), _MONTHS.index(last)
        return 100 * (m + 1) + (n - m) % 12 + 1
    raise ValueError(f"period {period!r}: not a month (Jan), a season (DJF, Dec-Feb), annual, "
                     "Dec-Nov, monthly, seasonal, a run of months (Jul-Nov) or a period code")


def _integer(what, v):
    if isinstance(v, bool) or not isinstance(v, numbers.Integral):
        raise TypeError(f"{what}: a whole number, not {v!r}")
    return str(int(v))


def _real(what, v):
    if isinstance(v, bool) or not isinstance(v, numbers.Real):
        raise TypeError(f"{what}: a number, not {v!r}")
    if isinstance(v, numbers.Integral):
        return str(int(v))
    return repr(float(v))


def _pair(what, v):
    if isinstance(v, (str, bytes)) or not hasattr(v, "__len__") or len(v) != 2:
        raise TypeError(f"{what}: a pair (first, last), not {v!r}")
    return _integer(what, v[0]), _integer(what, v[1])


def settings_text(task, period, years, fields=(0, 0), *, blend=250.4, grid=(360, 180),
                  dlat=None, offset=0):
    """The settings record: `task` (1 anomaly, 2 trend, 3 standard deviation, 4 broken trend,
    0 or -n a series), `period` (period_code), `years` (first, last), `fields` (the task's
    fifth and sixth fields), `blend` (rlnd), `grid` (IM, JM), `dlat` (the interior row height;
    None: 180/JM, a regular grid; negative: polar averaging) and `offset`."""
    y1, y2 = _pair("years", years)
    f5, f6 = _integer("fifth field", fields[0]), _integer("sixth field", fields[1])
    im, jm = _pair("grid", grid)
    if dlat is None:
        dlat = 180 / int(jm) if int(jm) != 0 else 0
    return " ".join([_integer("task", task), str(period_code(period)), y1, y2, f5, f6,
                     _real("blend", blend), im, jm, _real("offset", offset),
                     _real("dlat", dlat)]) + "\n"
