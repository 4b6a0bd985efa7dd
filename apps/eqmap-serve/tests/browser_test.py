"""The page of eqmap-serve in headless Chromium (selenium): fill the form, make a map, read
the global mean and the titles shown, check the picture's pixel at a box against eqmap-view's
picture of the same settings, download the NetCDF file and out_data and compare them with the
command-line programs' files, see a bad field's message beside it, and move the slider of a
series through its maps.

usage: browser_test.py BINDIR [--data DIR] [--screenshot PNG]"""

import argparse
import base64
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
        server = servekit.Server(programs, data)

        o = Options()
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1100"):
            o.add_argument(arg)
        o.binary_location = "/usr/bin/chromium"
        d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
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
        check(d.find_element(By.ID, "mean").text == mean,
              "mean %r, eqmap-view says %r" % (d.find_element(By.ID, "mean").text, mean))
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
            d.save_screenshot(a.screenshot)

        # The page's address makes the map again.
        d.get(d.current_url)
        wait.until(lambda d: d.find_element(By.ID, "mean").text == mean)

        # A bad field: its message beside it.
        e = d.find_element(By.ID, "year1")
        e.clear()
        e.send_keys("19x0")
        d.find_element(By.ID, "make").click()
        wait.until(lambda d: d.find_element(By.ID, "err-year1").text != "")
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
            check(d.find_element(By.ID, "mean").text == series[k][2], "map %d: mean" % (k + 1))
            check(d.find_element(By.ID, "picture").get_attribute("src").endswith("map=%d" % (k + 1)),
                  "map %d: picture" % (k + 1))
        servekit.cleanup(run)
        servekit.cleanup(series_run)
    finally:
        if d:
            d.quit()
        if server:
            server.stop()
        servekit.cleanup(tmp)
    print("browser_test: all passed")


if __name__ == "__main__":
    main()
