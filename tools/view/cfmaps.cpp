#include "tools/view/cfmaps.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "tools/netcdf/ncwrite.h"
#include "mapout/centres.h"

namespace eqmap::view {
namespace {

constexpr std::size_t kTitleLen = 80;

const char* const kMonth[12] = {"January",   "February", "March",    "April",
                                "May",       "June",     "July",     "August",
                                "September", "October",  "November", "December"};

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

long long floor_div(long long a, long long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

const char* stat_name(Statistic s) {
  switch (s) {
    case Statistic::kAnomaly:
      return "anomaly";
    case Statistic::kTrend:
      return "trend";
    case Statistic::kStDev:
      return "stdev";
    case Statistic::kBrokenTrend:
      return "broken_trend";
    case Statistic::kNone:
      break;
  }
  return "map";
}

const char* stat_text(const MapInfo& m) {
  switch (m.stat) {
    case Statistic::kAnomaly:
      return "anomaly: the mean over the years minus the mean over the base years";
    case Statistic::kTrend:
      return "trend: the change of the least-squares line over the years";
    case Statistic::kStDev:
      return "standard deviation of the period means";
    case Statistic::kBrokenTrend:
      return m.after_break ? "broken trend: the change over the years after the break"
                           : "broken trend: the change over the years up to the break";
    case Statistic::kNone:
      break;
  }
  return "";
}

// The months of one period, in words: "January", "Dec-Feb", "every month".
std::string period_text(const MapInfo& m) {
  if (m.period == 19) return "every month";
  if (m.period == 20) return "every season";
  const int first = static_cast<int>(((m.month_offset % 12) + 12) % 12);
  if (m.months == 1) return kMonth[first];
  const int last = (first + m.months - 1) % 12;
  return std::string(kMonth[first], 3) + "-" + std::string(kMonth[last], 3);
}

std::string month_text(long long m) {
  char b[32];
  long long y = floor_div(m, 12);
  std::snprintf(b, sizeof b, "%04lld-%02lld", y, m - 12 * y + 1);
  return b;
}

std::string date_text(long long m) {
  char b[48];
  long long y = floor_div(m, 12);
  std::snprintf(b, sizeof b, "%04lld-%02lld-01 00:00:00", y, m - 12 * y + 1);
  return b;
}

void coordinates(NcWriter& nc, int dlat, int dlon, int dbnds, int& vlat, int& vlon, int& vlatb,
                 int& vlonb) {
  vlat = nc.var("lat", NC_DOUBLE, {dlat});
  nc.att(vlat, "standard_name", "latitude");
  nc.att(vlat, "long_name", "latitude");
  nc.att(vlat, "units", "degrees_north");
  nc.att(vlat, "axis", "Y");
  nc.att(vlat, "bounds", "lat_bnds");
  nc.att(vlat, "comment",
         "box centre as the grid listing gives it: the true centre of every interior row; for "
         "the two polar rows the centre of a row of the interior height, clipped to the pole");
  vlatb = nc.var("lat_bnds", NC_DOUBLE, {dlat, dbnds});
  vlon = nc.var("lon", NC_DOUBLE, {dlon});
  nc.att(vlon, "standard_name", "longitude");
  nc.att(vlon, "long_name", "longitude");
  nc.att(vlon, "units", "degrees_east");
  nc.att(vlon, "axis", "X");
  nc.att(vlon, "bounds", "lon_bnds");
  vlonb = nc.var("lon_bnds", NC_DOUBLE, {dlon, dbnds});
}

void put_coordinates(NcWriter& nc, const BGrid& g, int vlat, int vlon, int vlatb, int vlonb) {
  const auto im = static_cast<std::size_t>(g.IMB), jm = static_cast<std::size_t>(g.JMB);
  std::vector<double> c(jm), b(2 * jm);
  for (int j = 1; j <= g.JMB; ++j) {
    const auto r = static_cast<std::size_t>(j - 1);
    c[r] = listing_lat(j, g.JMB, g.DIVJB);
    b[2 * r] = g.row_edge(j - 1);
    b[2 * r + 1] = g.row_edge(j);
  }
  nc.put(vlat, {0}, {jm}, c.data());
  nc.put(vlatb, {0, 0}, {jm, 2}, b.data());
  c.resize(im);
  b.resize(2 * im);
  for (int i = 1; i <= g.IMB; ++i) {
    const auto r = static_cast<std::size_t>(i - 1);
    c[r] = listing_lon(i, g.IMB, g.OFFIB);
    b[2 * r] = g.col_edge(i);
    b[2 * r + 1] = g.col_edge(i + 1);
  }
  nc.put(vlon, {0}, {im}, c.data());
  nc.put(vlonb, {0, 0}, {im, 2}, b.data());
}

void data_atts(NcWriter& nc, int v, const MapSet& ms, const NcText& text) {
  nc.att(v, "units", text.units);
  nc.att(v, "_FillValue", ms.bad);
}

void map_atts(NcWriter& nc, int v, const MapInfo& m) {
  nc.att(v, "statistic", stat_text(m));
  nc.att(v, "period", period_text(m));
  nc.att(v, "period_code", m.code);
  nc.att(v, "months_per_period", m.months);
  nc.att(v, "first_year", m.first_year);
  nc.att(v, "last_year", m.last_year);
  if (m.stat == Statistic::kAnomaly) {
    nc.att(v, "base_first_year", m.base_first);
    nc.att(v, "base_last_year", m.base_last);
    nc.att(v, "base_start", month_text(12LL * m.base_first + m.base_month_offset));
  } else {
    nc.att(v, "percent_of_periods_required", m.percent);
  }
  if (m.stat == Statistic::kBrokenTrend) nc.att(v, "break_year", m.break_year);
}

}  // namespace

long long days_from_epoch(long long m) {
  long long y = floor_div(m, 12);
  const long long mon = m - 12 * y + 1;  // 1..12
  // Days of the proleptic Gregorian calendar, counting years from March so that the leap day
  // ends a year.
  y -= mon <= 2;
  const long long era = floor_div(y, 400);
  const long long yoe = y - era * 400;
  const long long doy = (153 * (mon + (mon > 2 ? -3 : 9)) + 2) / 5;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void write_netcdf(const MapSet& ms, OutFile& out, const NcText& text) {
  const BGrid& g = ms.grid;
  const long nrec = ms.file.records();
  const auto n = static_cast<std::size_t>(nrec);
  const auto im = static_cast<std::size_t>(g.IMB), jm = static_cast<std::size_t>(g.JMB);
  std::vector<std::string> titles(n);
  for (long k = 1; k <= nrec; ++k) titles[static_cast<std::size_t>(k - 1)] = ms.file.title(k);

  NcWriter nc(out);
  const int dlat = nc.dim("lat", jm), dlon = nc.dim("lon", im), dbnds = nc.dim("bnds", 2);
  int vlat, vlon, vlatb, vlonb;
  coordinates(nc, dlat, dlon, dbnds, vlat, vlon, vlatb, vlonb);

  const bool stacked = !ms.decoded || ms.series;  // one variable over all maps
  int dstack = -1, vstack = -1, vtitle = -1, vtime = -1, vtimeb = -1;
  std::vector<int> vmaps;
  long long t0 = 0;  // month index of the time axis's reference
  if (stacked) {
    const char* dname = ms.series ? "time" : "record";
    dstack = nc.dim(dname, NC_UNLIMITED);  // each map a record, so a long series has no size limit
    const int dchar = nc.dim("nchar", kTitleLen);
    vtitle = nc.var("title", NC_CHAR, {dstack, dchar});
    nc.att(vtitle, "long_name", "map title");
    if (ms.series) {
      t0 = 12 * floor_div(period_start(ms.maps[0], 1), 12);
      vtime = nc.var("time", NC_DOUBLE, {dstack});
      nc.att(vtime, "standard_name", "time");
      nc.att(vtime, "long_name", "middle of the map's period");
      nc.att(vtime, "units", "days since " + date_text(t0));
      nc.att(vtime, "calendar", "proleptic_gregorian");
      nc.att(vtime, "axis", "T");
      nc.att(vtime, "bounds", "time_bnds");
      vtimeb = nc.var("time_bnds", NC_DOUBLE, {dstack, dbnds});
      vstack = nc.var("anomaly", NC_FLOAT, {dstack, dlat, dlon});
      nc.att(vstack, "long_name", "anomaly");
      nc.att(vstack, "statistic", stat_text(ms.maps[0]));
      nc.att(vstack, "base_first_year", ms.maps[0].base_first);
      nc.att(vstack, "base_last_year", ms.maps[0].base_last);
      nc.att(vstack, "coordinates", "title");
    } else {
      vtime = nc.var("record", NC_INT, {dstack});
      nc.att(vtime, "long_name", "record number in the map file");
      vstack = nc.var("map", NC_FLOAT, {dstack, dlat, dlon});
      nc.att(vstack, "long_name", "map");
      nc.att(vstack, "coordinates", "title");
    }
    data_atts(nc, vstack, ms, text);
  } else {
    for (long k = 1; k <= nrec; ++k) {
      const MapInfo& m = ms.maps[static_cast<std::size_t>(k - 1)];
      const std::string name = std::string(stat_name(m.stat)) + "_" + std::to_string(k);
      const int v = nc.var(name.c_str(), NC_FLOAT, {dlat, dlon});
      nc.att(v, "long_name", trimmed(titles[static_cast<std::size_t>(k - 1)]));
      data_atts(nc, v, ms, text);
      map_atts(nc, v, m);
      vmaps.push_back(v);
    }
  }

  nc.att(NcWriter::kGlobal, "Conventions", "CF-1.8");
  nc.att(NcWriter::kGlobal, "title",
         nrec == 1 ? trimmed(titles[0])
                   : std::to_string(nrec) + (ms.series ? " anomaly maps in turn" : " maps") +
                         " of " + std::filesystem::path(ms.file.name()).filename().string());
  nc.att(NcWriter::kGlobal, "history", text.history);
  nc.att(NcWriter::kGlobal, "source", text.source);
  nc.end_def();

  put_coordinates(nc, g, vlat, vlon, vlatb, vlonb);
  MapRecord r;
  for (long k = 1; k <= nrec; ++k) {
    const auto s = static_cast<std::size_t>(k - 1);
    ms.file.read(k, r);
    if (!stacked) {
      nc.put(vmaps[s], {0, 0}, {jm, im}, r.values.data());
      continue;
    }
    nc.put(vstack, {s, 0, 0}, {1, jm, im}, r.values.data());
    nc.put(vtitle, {s, 0}, {1, kTitleLen}, r.title.data());
    if (ms.series) {
      const MapInfo& m = ms.maps[s];
      const long long a = period_start(m, 1), b = a + m.months;
      const double lo = static_cast<double>(days_from_epoch(a) - days_from_epoch(t0));
      const double hi = static_cast<double>(days_from_epoch(b) - days_from_epoch(t0));
      const double mid = (lo + hi) / 2;
      const double bounds[2] = {lo, hi};
      nc.put(vtime, {s}, {1}, &mid);
      nc.put(vtimeb, {s, 0}, {1, 2}, bounds);
    } else {
      const int num = static_cast<int>(k);
      nc.put(vtime, {s}, {1}, &num);
    }
  }
  nc.close();
}

}  // namespace eqmap::view
