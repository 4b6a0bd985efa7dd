"""The page of eqmap-serve in headless Chromium (selenium): fill the form, make a map, read
the mean and the share of the globe shown, and the titles, check the picture's pixel at a box
against eqmap-view's picture of the same settings, download the NetCDF file and out_data and
compare them with the command-line programs' files; an error after a good map clears it, with
its reason beside the field, in view; a bad field's message beside it; move the slider of a
series through its maps, and change the projection at one of them; the run's warnings in
words; each month in turn as twelve maps; addresses in the vocabulary's other spellings; and
the page in a phone's width, the form above the map and nothing wider than the screen.

usage: browser_test.py BINDIR [--data DIR] [--screenshot PNG]"""

import argparse
import base64
import math
import re
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

import servekit


def check(cond, what):
    if not cond:
        raise AssertionError(what)


# The pixel of the centre of the box at lon, lat in a plate carree picture: the map is 1440
# pixels wide from its left edge at 80, 4 pixels a degree, latitude 90 at 70 from the top.
def pixel_of(lon, lat):
    return int(80 + (lon + 180) * 4), int(70 + (90 - lat) * 4)


PIXEL_JS = """
const [src, x, y, done] = [arguments[0], arguments[1], arguments[2], arguments[3]];
const img = new Image();
img.onload = () => {
  const c = document.createElement('canvas');
  c.width = img.naturalWidth; c.height = img.naturalHeight;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  done(Array.from(g.getImageData(x, y, 1, 1).data));
};
img.onerror = () => done(null);
img.src = src;
"""


def pixel(d, src, x, y):
    return d.execute_async_script(PIXEL_JS, src, x, y)


def info_of(run):
    """eqmap-view --info of a folder's out_data: per map (title, boxes, mean)."""
    out = subprocess.run("eqmap-view --settings settings.txt --info out_data", shell=True,
                         cwd=run, capture_output=True, text=True, check=True,
                         env={"PATH": run_path}).stdout
    maps = []
    for line in out.splitlines():
        m = re.match(r"\d+  (.*?)  (\d+) boxes .* mean (\S+) ", line)
        maps.append((m.group(1), int(m.group(2)), m.group(3)))
    return maps


def rounded(x, lo, hi):
    """x as the page shows a map's numbers: to three significant digits of the larger of
    |lo| and |hi|."""
    big = max(abs(lo), abs(hi))
    d = 2 if big == 0 else min(12, max(0, 2 - math.floor(math.log10(big))))
    t = "%.*f" % (d, x)
    return t[1:] if re.fullmatch(r"-0\.?0*", t) else t


def cover_of(run):
    """The share of the globe that the boxes with a value of grid.txt cover (a grid of equal
    rows): each box weighs the difference of the sines of its row edges, its width the same
    in every row."""
    with open(run + "/grid.txt") as f:
        rows = [line.split() for line in f.read().splitlines()[2:]]
    lats = sorted({float(r[3]) for r in rows})
    half = (lats[1] - lats[0]) / 2
    area = lambda lat: (math.sin(math.radians(min(90, lat + half))) -
                        math.sin(math.radians(max(-90, lat - half))))
    total = sum(area(float(r[3])) for r in rows)
    return sum(area(float(r[3])) for r in rows if float(r[4]) != 9999) / total


def info_numbers(run):
    """eqmap-view --info of a one-map folder: (min, max, mean) as floats."""
    out = subprocess.run("eqmap-view --settings settings.txt --info out_data", shell=True,
                         cwd=run, capture_output=True, text=True, check=True,
                         env={"PATH": run_path}).stdout
    m = re.search(r"min (\S+)  max (\S+)  mean (\S+) ", out)
    return float(m.group(1)), float(m.group(2)), float(m.group(3))


# The state of the result on the page, read from the document itself (hidden or not).
RESULT_JS = """
const $ = (id) => document.getElementById(id);
const links = ['netcdf', 'csv', 'png', 'out_data', 'settings'].map((f) => $('dl-' + f));
return {picture: $('picture').getAttribute('src'), mean: $('mean').textContent,
        title: $('title').textContent, record: $('record-title').textContent,
        zonal: $('zonal').innerHTML, warnings: $('warnings').textContent,
        links: links.filter((a) => a.hasAttribute('href')).map((a) => a.id)};
"""

IN_VIEW_JS = """
const r = arguments[0].getBoundingClientRect();
return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
"""


def browser(*args, phone=None):
    """Headless Chromium; phone: (width, height) of a phone's screen, as a phone's browser lays
    pages out (a layout viewport of 980 pixels unless the page asks for its device's width)."""
    o = Options()
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu") + args:
        o.add_argument(arg)
    if phone:
        o.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": phone[0], "height": phone[1], "pixelRatio": 3,
                              "touch": True}})
    o.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)


def make(d, wait, until):
    d.find_element(By.ID, "make").click()
    wait.until(until)


def set_field(d, field, value):
    e = d.find_element(By.ID, field)
    e.clear()
    e.send_keys(value)


def box_with_value(run):
    """A box of grid.txt with a value, away from the picture's graticule lines: lon, lat."""
    with open(run + "/grid.txt") as f:
        lines = f.read().splitlines()[2:]
    for line in lines:
        parts = line.split()
        lon, lat, v = float(parts[2]), float(parts[3]), float(parts[4])
        if v != 9999 and abs(lon) % 30 > 3 and abs(lat) % 30 > 3:
            return lon, lat
    raise AssertionError("no box with a value in grid.txt")


def main():
    global run_path
    ap = argparse.ArgumentParser()
    ap.add_argument("bindir")
    ap.add_argument("--data")
    ap.add_argument("--screenshot")
    a = ap.parse_args()
    programs = servekit.Programs(a.bindir)
    run_path = programs.bindir + ":/usr/bin:/bin"
    tmp = tempfile.mkdtemp(prefix="eqmap-serve-browser.")
    server = d = None
    try:
        data = a.data or programs.sample_data(tmp + "/data")
        # The settings of README.md's table for the form filled below.
        record = "1 17 1990 2010 1951 1980 250.4 180 90 0 2\n"
        run = programs.cli_files(data, record, ["--netcdf map.nc out_data",
                                                "--png map.png out_data"])
        series_record = "-10 17 1950 2010 1951 1980 250.4 180 90 0 2\n"
        series_run = programs.cli_files(data, series_record)
        # Each month in turn: the trend of January as the record, February to December as
        # task lines (README.md's table: task 2, types 1 to 12, %ok and okStrt 0).
        months_record = "2 1 1990 2010 0 0 250.4 72 36 0 5\n" + "".join(
            "2 %d 1990 2010 0 0\n" % m for m in range(2, 13))
        months_run = programs.cli_files(data, months_record)
        server = servekit.Server(programs, data)

        d = browser("--window-size=1400,1100")
        d.set_script_timeout(30)
        wait = WebDriverWait(d, 60)
        d.get(server.url + "/")
        # The data's years arrive and fill the year fields.
        wait.until(lambda d: d.find_element(By.ID, "year2").get_attribute("value") != "")
        Select(d.find_element(By.ID, "stat")).select_by_value("anomaly")
        Select(d.find_element(By.ID, "period")).select_by_value("annual")
        for field, value in (("year1", "1990"), ("year2", "2010")):
            e = d.find_element(By.ID, field)
            e.clear()
            e.send_keys(value)
        Select(d.find_element(By.ID, "grid")).select_by_value("2")
        d.find_element(By.ID, "make").click()
        wait.until(lambda d: d.find_element(By.ID, "mean").text != "")
        wait.until(lambda d: d.execute_script(
            "const i = document.getElementById('picture'); return i.complete && i.naturalWidth > 0"))

        (title, boxes, mean), = info_of(run)
        lo, hi, mean = info_numbers(run)
        mean_shown = rounded(mean, lo, hi)
        check(d.find_element(By.ID, "mean").text == mean_shown,
              "mean %r, eqmap-view's %r rounded %r" % (d.find_element(By.ID, "mean").text,
                                                        mean, mean_shown))
        for field, v in (("min", lo), ("max", hi)):
            check(d.find_element(By.ID, field).text == rounded(v, lo, hi), field)
        share = "%.1f %%" % (100 * cover_of(run))
        check(d.find_element(By.ID, "cover").text == share,
              "cover %r, grid.txt's %r" % (d.find_element(By.ID, "cover").text, share))
        check(d.find_element(By.ID, "record-title").text == title,
              "title %r, eqmap-view says %r" % (d.find_element(By.ID, "record-title").text, title))
        check(d.find_element(By.ID, "boxes").text == str(boxes), "boxes")
        dump = subprocess.run(["ncdump", "-h", run + "/map.nc"], capture_output=True, text=True,
                              check=True).stdout
        long_name = re.search(r'anomaly:long_name = "(.*)"', dump).group(1)
        check(d.find_element(By.ID, "title").text == long_name,
              "heading %r, the NetCDF long_name %r" % (d.find_element(By.ID, "title").text,
                                                       long_name))
        check("query" in d.current_url or "year1=1990" in d.current_url, d.current_url)

        # The picture shown, at a box with a value, against eqmap-view's picture.
        x, y = pixel_of(*box_with_value(run))
        shown = pixel(d, d.find_element(By.ID, "picture").get_attribute("src"), x, y)
        with open(run + "/map.png", "rb") as f:
            theirs = pixel(d, "data:image/png;base64," + base64.b64encode(f.read()).decode(), x, y)
        check(shown is not None and shown == theirs, "pixel %s, eqmap-view's %s" % (shown, theirs))
        check(shown[:3] != [160, 160, 160], "the box is drawn as one with a value")

        # The downloads the page offers, against the programs' files.
        for link, name, same in (("dl-out_data", "out_data", lambda b: b),
                                 ("dl-netcdf", "map.nc", servekit.without_time),
                                 ("dl-settings", "settings.txt", lambda b: b)):
            href = d.find_element(By.ID, link).get_attribute("href")
            status, _, body = server.get(href[len(server.url):])
            with open(run + "/" + name, "rb") as f:
                want = f.read()
            check(status == 200 and same(body) == same(want), name + " differs from the program's")

        if a.screenshot:
            d.execute_script("window.scrollTo(0, 0)")
            d.save_screenshot(a.screenshot)

        # The page's address makes the map again.
        good_url = d.current_url
        d.get(good_url)
        wait.until(lambda d: d.find_element(By.ID, "mean").text == mean_shown)

        # An error after a good map, on a laptop's screen, the page scrolled down to the map: nothing
        # of the map stays, no download is offered, and the reason stands beside its field,
        # brought into view.
        d.set_window_size(1400, 700)
        before = d.execute_script(RESULT_JS)
        check(before["picture"] and before["zonal"] and len(before["links"]) == 5, before)
        d.execute_script("document.getElementById('year1').value = '1700';"
                         "window.scrollTo(0, document.body.scrollHeight)")
        check(not d.execute_script(IN_VIEW_JS, d.find_element(By.ID, "year1")),
              "the year fields are in view before the error")
        make(d, wait, lambda d: d.find_element(By.ID, "err-year1").text != "")
        msg = d.find_element(By.ID, "err-year1").text
        # In words, as the library says it (the API's "words"): the years the data cover.
        check(msg.startswith("the data cover the years") and "year1 1700 lies before them" in msg,
              msg)
        check(d.execute_script(IN_VIEW_JS, d.find_element(By.ID, "err-year1")),
              "the message is out of view")
        after = d.execute_script(RESULT_JS)
        check(after == {"picture": None, "mean": "", "title": "", "record": "", "zonal": "",
                        "warnings": "", "links": []}, after)

        # A bad field: its message beside it.
        e = d.find_element(By.ID, "year1")
        set_field(d, "year1", "19x0")
        make(d, wait, lambda d: d.find_element(By.ID, "err-year1").text.startswith("the first"))
        msg = d.find_element(By.ID, "err-year1").text
        # In words, as the library says it (the API's "words"), not the settings record's.
        check("the first year '19x0' is not a whole number" in msg, msg)

        # A series: the slider moves through its maps.
        e.clear()
        e.send_keys("1950")
        d.find_element(By.ID, "series-on").click()
        e = d.find_element(By.ID, "series")
        e.clear()
        e.send_keys("10")
        d.find_element(By.ID, "make").click()
        series = info_of(series_run)
        wait.until(lambda d: d.find_element(By.ID, "slider-at").text == "1 of %d" % len(series))
        check(d.find_element(By.ID, "err-year1").text == "", "the message is gone")
        slider = d.find_element(By.ID, "slider")
        for k in range(len(series)):
            if k:
                slider.send_keys(Keys.ARROW_RIGHT)
            wait.until(lambda d: d.find_element(By.ID, "slider-at").text ==
                       "%d of %d" % (k + 1, len(series)))
            check(d.find_element(By.ID, "record-title").text == series[k][0],
                  "map %d: %r" % (k + 1, d.find_element(By.ID, "record-title").text))
            check(d.find_element(By.ID, "picture").get_attribute("src").endswith("map=%d" % (k + 1)),
                  "map %d: picture" % (k + 1))

        # Another projection at the slider's map: the same map, in the new projection.
        slider.send_keys(Keys.ARROW_LEFT)
        at = len(series) - 1
        wait.until(lambda d: d.find_element(By.ID, "slider-at").text ==
                   "%d of %d" % (at, len(series)))
        Select(d.find_element(By.ID, "projection")).select_by_value("robinson")
        wait.until(lambda d: "projection=robinson" in d.find_element(By.ID, "picture")
                   .get_attribute("src"))
        src = d.find_element(By.ID, "picture").get_attribute("src")
        check(src.endswith("projection=robinson&map=%d" % at), src)
        check(d.find_element(By.ID, "record-title").text == series[at - 1][0], "title")
        check(d.find_element(By.ID, "slider-at").text == "%d of %d" % (at, len(series)), "slider")
        Select(d.find_element(By.ID, "projection")).select_by_value("plate-carree")
        d.find_element(By.ID, "series-on").click()

        # The run's warnings in words: rows of 0.9 degrees on 180 rows are unusual (polar rows
        # of (180 - 178 * 0.9) / 2 degrees), and a last year before the first gives one year.
        Select(d.find_element(By.ID, "grid")).select_by_value("custom")
        for field, value in (("year1", "1990"), ("year2", "1980"), ("im", "72"),
                             ("jm", "180"), ("dlat", "0.9")):
            set_field(d, field, value)
        make(d, wait, lambda d: d.find_element(By.ID, "warnings").text != "")
        shown = [li.text for li in d.find_element(By.ID, "warnings")
                 .find_elements(By.TAG_NAME, "li")]
        check(len(shown) == 2 and shown[0].startswith(
            "unusual grid dimensions: the polar rows are 9.9000025 degrees high, the other "
            "rows 0.9 degrees"), shown)
        check(shown[1] == "map 1: year2 1980 is before year1 1990; the map covers 1990 alone",
              shown)
        check(d.find_element(By.ID, "warnings-box").is_displayed(), "warnings hidden")

        # Each month in turn: twelve maps, the settings eqmap makes them from, their titles.
        Select(d.find_element(By.ID, "grid")).select_by_value("5")
        Select(d.find_element(By.ID, "stat")).select_by_value("trend")
        Select(d.find_element(By.ID, "period")).select_by_value("each-month")
        set_field(d, "year1", "1990")
        set_field(d, "year2", "2010")
        make(d, wait, lambda d: d.find_element(By.ID, "slider-at").text == "1 of 12")
        href = d.find_element(By.ID, "dl-settings").get_attribute("href")
        status, _, body = server.get(href[len(server.url):])
        check(status == 200 and body.decode() == months_record, body)
        months = info_of(months_run)
        for k in range(12):
            if k:
                d.find_element(By.ID, "slider").send_keys(Keys.ARROW_RIGHT)
            wait.until(lambda d: d.find_element(By.ID, "slider-at").text == "%d of 12" % (k + 1))
            check(d.find_element(By.ID, "record-title").text == months[k][0],
                  "month %d: %r" % (k + 1, d.find_element(By.ID, "record-title").text))

        # An address in the vocabulary's other spellings (a pair of years or base years, an
        # alias, rlnd as one number, a grid as IM,JM, a run of months, a period code) makes the
        # map it names, whose settings README.md's table gives; one the server refuses says why
        # and makes no map.
        for query, settings in (
                ("years=1990,2010&period=jul-nov&grid=72,36&blend=100",
                 "1 705 1990 2010 1951 1980 100 72 36 0 5\n"),
                ("stat=trend&period=705&years=1950,2010&ok=66&grid=5",
                 "2 705 1950 2010 66 0 250.4 72 36 0 5\n"),
                ("base=1961,1990&years=1990,2010&rlnd=-1&grid=5",
                 "1 17 1990 2010 1961 1990 -1 72 36 0 5\n"),
                ("stat=trend&period=each-month&years=1990,2010&grid=5", months_record),
                # A grid of one's own without its row height: 180/JM, a regular grid.
                ("year1=1990&year2=2010&grid=custom&im=100&jm=50",
                 "1 17 1990 2010 1951 1980 250.4 100 50 0 3.6\n"),
                # Its columns and rows without a grid field: that grid all the same.
                ("year1=1990&year2=2010&im=100&jm=50",
                 "1 17 1990 2010 1951 1980 250.4 100 50 0 3.6\n")):
            d.get(server.url + "/?" + query)
            wait.until(lambda d: d.find_element(By.ID, "dl-settings").get_attribute("href"))
            href = d.find_element(By.ID, "dl-settings").get_attribute("href")
            status, _, body = server.get(href[len(server.url):])
            check(status == 200 and body.decode() == settings, "%s: %r" % (query, body))
        d.get(server.url + "/?years=1990&grid=5")
        wait.until(lambda d: d.find_element(By.ID, "err-").text != "")
        check("two values" in d.find_element(By.ID, "err-").text, d.find_element(By.ID, "err-").text)
        check(d.execute_script(RESULT_JS)["picture"] is None, "a map of a refused address")

        # The address's projection: by any of its names the picture's (README.md: plate-carree
        # or plate, robinson, mollweide, in any case); one the list does not hold, or two, are
        # refused beside the projection, with no map, and the list keeps a projection of its own
        # (its first, plate carree) rather than none.
        ok = server.url + "/?year1=1990&year2=2010&grid=5&projection="
        for given, name in (("Robinson", "robinson"), ("PLATE", "plate-carree")):
            d.get(ok + given)
            wait.until(lambda d: d.find_element(By.ID, "picture").get_attribute("src"))
            src = d.find_element(By.ID, "picture").get_attribute("src")
            check("&projection=%s&map=1" % name in src, "%s: %s" % (given, src))
        for given, words in (
                ("globe", "the projection 'globe' is not one of plate-carree, robinson, mollweide"),
                ("robinson&projection=mollweide", "the projection is given more than once")):
            d.get(ok + given)
            wait.until(lambda d: d.find_element(By.ID, "err-projection").text != "")
            shown = d.find_element(By.ID, "err-projection").text
            check(shown == words, "%s: %r" % (given, shown))
            check(d.execute_script(RESULT_JS)["picture"] is None, given + ": a map was made")
            check(Select(d.find_element(By.ID, "projection")).first_selected_option
                  .get_attribute("value") == "plate-carree", given + ": the list")

        # A phone's screen: the page no wider than the screen, the form above the map, the map
        # within the screen.
        d.quit()
        d = browser(phone=(390, 844))
        wait = WebDriverWait(d, 60)
        d.get(good_url)
        wait.until(lambda d: d.find_element(By.ID, "mean").text == mean_shown)
        wait.until(lambda d: d.execute_script(
            "const i = document.getElementById('picture'); return i.complete && i.naturalWidth > 0"))
        layout = d.execute_script("""
            const box = (id) => document.getElementById(id).getBoundingClientRect();
            return {inner: window.innerWidth, page: document.documentElement.scrollWidth,
                    body: document.body.scrollWidth, form: box('form'), map: box('picture')};""")
        check(layout["inner"] < 500, "the window is %d pixels wide" % layout["inner"])
        check(layout["page"] <= layout["inner"] and layout["body"] <= layout["inner"],
              "the page scrolls sideways: %s" % layout)
        check(layout["form"]["bottom"] <= layout["map"]["top"], "the form is not above the map")
        check(layout["map"]["left"] >= 0 and layout["map"]["right"] <= layout["inner"] and
              layout["map"]["width"] > layout["inner"] / 2, "the map is off the screen: %s" % layout)
        servekit.cleanup(run)
        servekit.cleanup(series_run)
        servekit.cleanup(months_run)
    finally:
        if d:
            d.quit()
        if server:
            server.stop()
        servekit.cleanup(tmp)
    print("browser_test: all passed")


if __name__ == "__main__":
    main()
