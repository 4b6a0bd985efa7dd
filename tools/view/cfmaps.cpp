/*
 * Writes the maps of a map file as a CF NetCDF file. When the run's settings have been decoded,
 * maps of like description are gathered into stacks, each a variable with its own time axis;
 * otherwise all records go into one plain variable along a record dimension. write_netcdf first
 * defines every dimension, variable and attribute, then calls end_def and writes the values. The
 * ids stored in each Stack during the first phase are what the second phase writes to.
 */
#include "tools/view/cfmaps.h"

#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <vector>

#include "mapout/centres.h"
#include "tools/netcdf/ncwrite.h"
#include "tools/view/describe.h"

namespace eqmap::view {
namespace {

// The ellipsoid's axis and flattening appear here and again as numbers in grid_mapping; the two
// must agree.
constexpr char kWgs84Wkt[] =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
    "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\","
    "\"9122\"]],AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4326\"]]";

// Rounds down where plain division rounds toward zero, so that negative month indices work:
// floor_div(-1, 12) is -1, which makes month -1 the December of year -1, while -1 / 12 would be 0.
long long floor_div(long long a, long long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// These words become variable names in the output, and stacks_of counts stacks by them.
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

// One stack: maps of the same description, in the map file's order.
struct Stack {
  // The stack_key shared by all the stack's records, so the first record can speak for the others
  // in whatever the key contains.
  std::string key;
  std::vector<long> records;  // 1-based record numbers
  double last_mid = 0;        // days from 1970 of its last map's middle
  std::string name, tname, bname;
  int dim = -1, var = -1, vtime = -1, vbounds = -1;
  // The index counts months from January of year 0, so January 1970 is 12 * 1970 = 23640.
  long long t0 = 0;  // month index of the time reference
  bool climatological = false;
};

// Everything a stack's attributes say, as one string.
std::string stack_key(const MapInfo& m, const std::string& units) {
  // Two maps may share a variable only if this string is equal, since the variable has one set of
  // attributes. The years and the period code are not added as such, so stack_long_name and
  // stack_atts compare them before stating them for the whole stack.
  const CellMethods c = cell_methods(m);
  std::string k = std::string(stat_name(m.stat)) + "|" + map_units(m, units) + "|" + c.text +
                  "|" + std::to_string(m.months) + "|" + std::to_string(m.step_months);
  if (m.stat == Statistic::kAnomaly) {
    // The base periods are each map's own period in the base years, shifted alike.
    k += "|" + std::to_string(m.base_first) + "|" + std::to_string(m.base_last) + "|" +
         std::to_string(m.base_month_offset - m.month_offset);
  } else {
    k += "|" + std::to_string(m.percent);
  }
  if (m.stat == Statistic::kBrokenTrend) k += "|" + std::to_string(m.break_year);
  return k;
}

// The middle lies halfway between the first days of the two months of the span: from month 23640
// to 23652 the days are 0 and 365, so the middle is 182.5.
double middle_days(const MapInfo& m) {
  const MapSpan s = map_span(m);
  return (static_cast<double>(days_from_epoch(s.start)) +
          static_cast<double>(days_from_epoch(s.end))) /
         2;
}

// Puts each map into the first stack with its key whose last map has an earlier middle, and opens
// a new stack when there is none. Times therefore rise strictly within a stack, as a CF time
// coordinate requires. With one key and middles 10, 20, 15, 30 the stacks are 10, 20, 30 and 15; a
// repeated middle also starts a new stack.
std::vector<Stack> stacks_of(const MapSet& ms, const std::string& units) {
  std::vector<Stack> stacks;
  for (long k = 1; k <= ms.file.records(); ++k) {
    const MapInfo& m = ms.maps[static_cast<std::size_t>(k - 1)];
    const std::string key = stack_key(m, units);
    const double mid = middle_days(m);
    Stack* into = nullptr;
    for (Stack& s : stacks)
      if (s.key == key && mid > s.last_mid) {
        into = &s;
        break;
      }
    if (!into) {
      stacks.push_back(Stack{key, {}, 0, "", "", "", -1, -1, -1, -1, 0, false});
      // Taken after push_back, which may move the whole vector and leave earlier pointers into it
      // dangling.
      into = &stacks.back();
    }
    into->records.push_back(k);
    into->last_mid = mid;
  }
  // Names: the statistic's, numbered when it has several stacks; time dimensions in order.
  std::map<std::string, int> count, seen;
  // All stacks are counted before any is named, because the first needs a number as soon as a
  // second exists: a single one is trend, two are trend_1 and trend_2.
  for (const Stack& s : stacks)
    ++count[stat_name(ms.maps[static_cast<std::size_t>(s.records[0] - 1)].stat)];
  for (std::size_t i = 0; i < stacks.size(); ++i) {
    Stack& s = stacks[i];
    const MapInfo& m = ms.maps[static_cast<std::size_t>(s.records[0] - 1)];
    const std::string base = stat_name(m.stat);
    s.name = count[base] > 1 ? base + "_" + std::to_string(++seen[base]) : base;
    // The first stack keeps the plain name time; the second has time_2, with bounds time_2_bnds
    // or, for a climatology, climatology_2_bnds.
    const std::string suffix = i == 0 ? "" : "_" + std::to_string(i + 1);
    s.tname = "time" + suffix;
    s.climatological = cell_methods(m).climatological;
    s.bname = (s.climatological ? "climatology" : s.tname) + (s.climatological ? suffix : "") +
              "_bnds";
  }
  return stacks;
}

// The long name of a stack: the readable title of its map, or of several maps the parts they
// share, their period and years left to the time coordinate when they differ.
std::string stack_long_name(const MapSet& ms, const Stack& s) {
  auto info = [&](long k) -> const MapInfo& { return ms.maps[static_cast<std::size_t>(k - 1)]; };
  auto title = [&](long k) { return ms.file.title(k); };
  const MapInfo& m = info(s.records[0]);
  const DataUsed d = data_used(title(s.records[0]));
  if (s.records.size() == 1) return readable_title(m, d);
  bool same_period = true, same_years = true;
  for (long k : s.records) {
    same_period = same_period && period_name(info(k)) == period_name(m);
    same_years =
        same_years && info(k).first_year == m.first_year && info(k).last_year == m.last_year;
  }
  std::string t = readable_title(m, d);
  // The cutting below relies on the form of readable_title: the period name, a blank, the years
  // without a blank inside, a blank, then the rest. A change of that form must be followed here.
  const std::string head = period_name(m) + " ";
  std::string rest = t.substr(head.size());  // years, what, data
  const std::size_t blank = rest.find(' ');
  std::string years = rest.substr(0, blank);
  rest = rest.substr(blank + 1);
  std::string out = (same_period ? period_name(m) + " " : "") + (same_years ? years + " " : "") + rest;
  if (!same_period || !same_years) out += "; the " + std::string(same_period ? "years" : same_years ? "period" : "period and years") + " of each map in its time bounds";
  // With the period or the years left out, the text can begin with a word from the middle of the
  // title, so its first letter is raised again.
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// Defines the variables and their attributes and hands back the ids; the values have to wait for
// put_coordinates, after end_def. The two bounds variables carry no attributes of their own, as CF
// takes them from the coordinates.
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

// A scalar variable that serves as a holder of attributes; its value has no meaning. Data
// variables refer to it by the name crs, which data_atts writes out.
int grid_mapping(NcWriter& nc) {
  const int v = nc.var("crs", NC_INT, {});
  nc.att(v, "grid_mapping_name", "latitude_longitude");
  nc.att(v, "semi_major_axis", 6378137.0);
  nc.att(v, "inverse_flattening", 298.257223563);
  nc.att(v, "longitude_of_prime_meridian", 0.0);
  nc.att(v, "geographic_crs_name", "WGS 84");
  nc.att(v, "horizontal_datum_name", "WGS_1984");
  nc.att(v, "reference_ellipsoid_name", "WGS 84");
  nc.att(v, "prime_meridian_name", "Greenwich");
  nc.att(v, "crs_wkt", kWgs84Wkt);
  return v;
}

// Bounds are stored in pairs, so box r has its edges at 2r and 2r + 1. The edge numbering differs
// between the axes: row j lies between row edges j - 1 and j, but column i between column edges i
// and i + 1.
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

// The attributes every data variable has.
void data_atts(NcWriter& nc, int v, const std::string& long_name, const std::string& units,
               float bad, const NcText& text, const std::string& cell, const std::string& titles,
               const std::vector<int>& records) {
  nc.att(v, "long_name", text.long_name.empty() ? long_name : text.long_name);
  if (!text.standard_name.empty()) nc.att(v, "standard_name", text.standard_name);
  nc.att(v, "units", units);
  // The fill value has to be of the variable's own type, so bad is a float like the NC_FLOAT data.
  nc.att(v, "_FillValue", bad);
  nc.att(v, "cell_methods", cell);
  nc.att(v, "grid_mapping", "crs");
  nc.att(v, "record_title", titles);
  nc.att(v, "records", records);
}

// Adds what the statistic needs. Values that are part of stack_key are taken from the first map;
// the period is written only when the code is the same in all the records.
void stack_atts(NcWriter& nc, const MapSet& ms, const Stack& s) {
  const MapInfo& m = ms.maps[static_cast<std::size_t>(s.records[0] - 1)];
  const int v = s.var;
  nc.att(v, "comment", statistic_comment(m));
  nc.att(v, "months_per_period", m.months);
  bool same = true;
  for (long k : s.records) same = same && ms.maps[static_cast<std::size_t>(k - 1)].code == m.code;
  if (same) {
    nc.att(v, "period", period_name(m));
    nc.att(v, "period_code", m.code);
  }
  if (m.stat == Statistic::kAnomaly) {
    nc.att(v, "base_first_year", m.base_first);
    nc.att(v, "base_last_year", m.base_last);
    if (m.base_month_offset != m.month_offset)
      nc.att(v, "base_period_shift_months", m.base_month_offset - m.month_offset);
    // The key fixes the base years and the shift but not the period itself, so the exact dates of
    // the base are given just for a single map.
    if (s.records.size() == 1) {
      const MapSpan b = base_span(m);
      nc.att(v, "base_period_start", date_text(b.start));
      nc.att(v, "base_period_end", date_text(b.end));
    }
  } else {
    nc.att(v, "percent_of_periods_required", m.percent);
  }
  if (m.stat == Statistic::kBrokenTrend) nc.att(v, "break_year", m.break_year);
}

// One title to a line without a final line break, in the order of the records attribute, so the
// n-th line belongs to the n-th number there.
std::string joined_titles(const MapSet& ms, const std::vector<long>& records) {
  std::string t;
  for (long k : records) t += (t.empty() ? "" : "\n") + ms.file.title(k);
  return t;
}

std::vector<int> as_ints(const std::vector<long>& v) {
  std::vector<int> r;
  for (long k : v) r.push_back(static_cast<int>(k));
  return r;
}

}  // namespace

// Gives the first day of month m, counted in days from 1 January 1970. For m = 23640 the year is
// 1970 and mon 1; counted from March the year is 1969, so era 4, yoe 369, doy 306 and doe 135080,
// and 4 * 146097 + 135080 - 719468 = 0.
long long days_from_epoch(long long m) {
  long long y = floor_div(m, 12);
  const long long mon = m - 12 * y + 1;  // 1..12
  // Days of the proleptic Gregorian calendar, counting years from March so that the leap day
  // ends a year.
  y -= mon <= 2;
  const long long era = floor_div(y, 400);
  const long long yoe = y - era * 400;
  // Months from March on repeat a pattern of 31, 30, 31, 30, 31 days, 153 in five months, which
  // the rounding reproduces: March gives 0, April (153 + 2) / 5 = 31.
  const long long doy = (153 * (mon + (mon > 2 ? -3 : 9)) + 2) / 5;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 146097 days, and 719468 days lie between 1 March of year 0 and 1
  // January 1970.
  return era * 146097 + doe - 719468;
}

// The time is written in UTC, so the line does not depend on the time zone of the machine: t = 0
// gives 00:00:00 on 1 January 1970.
std::string history_line(long long t, const std::string& cmd) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char b[64];
  std::strftime(b, sizeof b, "%a %b %d %H:%M:%S %Y", &tm);
  return std::string(b) + ": " + cmd;
}

void write_netcdf(const MapSet& ms, OutFile& out, const NcText& text) {
  const BGrid& g = ms.grid;
  const long nrec = ms.file.records();
  const auto im = static_cast<std::size_t>(g.IMB), jm = static_cast<std::size_t>(g.JMB);

  NcWriter nc(out, text.deflate);
  const int dlat = nc.dim("lat", jm), dlon = nc.dim("lon", im), dbnds = nc.dim("bnds", 2);
  int vlat, vlon, vlatb, vlonb;
  coordinates(nc, dlat, dlon, dbnds, vlat, vlon, vlatb, vlonb);
  grid_mapping(nc);

  std::vector<Stack> stacks;
  int vmap = -1, vrecord = -1;
  std::string title;
  // Without the settings there are no periods to make a time axis from, so the maps are numbered
  // by their records and the units come from the caller as they are.
  if (!ms.decoded) {
    const int drec = nc.dim("record", NC_UNLIMITED);
    vrecord = nc.var("record", NC_INT, {drec});
    nc.att(vrecord, "long_name", "record number in the map file");
    vmap = nc.var("map", NC_FLOAT, {drec, dlat, dlon});
    std::vector<long> all;
    for (long k = 1; k <= nrec; ++k) all.push_back(k);
    data_atts(nc, vmap, "map", text.units, ms.bad, text, "area: mean", joined_titles(ms, all),
              as_ints(all));
    nc.att(vmap, "comment",
           "Without the settings of the run, what the maps show and their units are not known "
           "here; record_title holds each record's title");
    nc.compress(vmap, {1, jm, im});
    title = std::to_string(nrec) + (nrec == 1 ? " map" : " maps") + " of " +
            std::filesystem::path(ms.file.name()).filename().string();
  } else {
    stacks = stacks_of(ms, text.units);
    // In the classic format only one dimension can grow: the largest stack's, so that no
    // variable of a fixed size passes the format's limit first.
    std::size_t largest = 0;
    // On a tie the earlier stack wins: for sizes 3, 5, 5 the second stack is the one that may
    // grow.
    for (std::size_t i = 0; i < stacks.size(); ++i)
      if (stacks[i].records.size() > stacks[largest].records.size()) largest = i;
    for (std::size_t i = 0; i < stacks.size(); ++i) {
      // A reference, because the ids set in this loop are needed again when the values are
      // written.
      Stack& s = stacks[i];
      const MapInfo& m = ms.maps[static_cast<std::size_t>(s.records[0] - 1)];
      s.dim = nc.dim(s.tname.c_str(), i == largest && !nc.netcdf4() ? NC_UNLIMITED
                                                                     : s.records.size());
      // Times count from January of the year in which the first map's span starts: a start in July
      // 1970, month 23646, gives 23640.
      s.t0 = 12 * floor_div(map_span(m).start, 12);
      s.vtime = nc.var(s.tname.c_str(), NC_DOUBLE, {s.dim});
      nc.att(s.vtime, "standard_name", "time");
      nc.att(s.vtime, "long_name", "middle of the years the map covers");
      nc.att(s.vtime, "units", "days since " + date_text(s.t0) + " 00:00:00");
      nc.att(s.vtime, "calendar", "proleptic_gregorian");
      nc.att(s.vtime, "axis", "T");
      // CF wants a climatological time axis to name its bounds by the attribute climatology in
      // place of bounds.
      nc.att(s.vtime, s.climatological ? "climatology" : "bounds", s.bname);
      s.vbounds = nc.var(s.bname.c_str(), NC_DOUBLE, {s.dim, dbnds});
      s.var = nc.var(s.name.c_str(), NC_FLOAT, {s.dim, dlat, dlon});
      const std::string units = map_units(m, text.units);
      data_atts(nc, s.var, stack_long_name(ms, s), units, ms.bad, text, cell_methods(m).text,
                joined_titles(ms, s.records), as_ints(s.records));
      stack_atts(nc, ms, s);
      nc.compress(s.var, {1, jm, im});
      title += (title.empty() ? "" : "; ") + stack_long_name(ms, s);
    }
    if (stacks.size() > 1) title = std::to_string(nrec) + " maps: " + title;
  }

  nc.att(NcWriter::kGlobal, "Conventions", "CF-1.8");
  nc.att(NcWriter::kGlobal, "title", title);
  nc.att(NcWriter::kGlobal, "history",
         history_line(static_cast<long long>(std::time(nullptr)), text.history));
  nc.att(NcWriter::kGlobal, "source", text.source);
  // Ends the definitions; the values follow from here on, beginning with the coordinates.
  nc.end_def();

  put_coordinates(nc, g, vlat, vlon, vlatb, vlonb);
  MapRecord r;
  if (!ms.decoded) {
    for (long k = 1; k <= nrec; ++k) {
      // Records count from 1 in the map file but from 0 along the NetCDF dimension.
      const auto s = static_cast<std::size_t>(k - 1);
      ms.file.read(k, r);
      nc.put(vmap, {s, 0, 0}, {1, jm, im}, r.values.data());
      const int num = static_cast<int>(k);
      nc.put(vrecord, {s}, {1}, &num);
    }
    nc.close();
    return;
  }
  for (const Stack& st : stacks) {
    // i is the place along the stack's own time axis and k the record in the map file: in a stack
    // of records 1, 2 and 4, record 4 is written at i = 2.
    for (std::size_t i = 0; i < st.records.size(); ++i) {
      const long k = st.records[i];
      ms.file.read(k, r);
      nc.put(st.var, {i, 0, 0}, {1, jm, im}, r.values.data());
      const MapSpan span = map_span(ms.maps[static_cast<std::size_t>(k - 1)]);
      // Days are taken relative to the stack's reference month, as its units say. A span from July
      // 1970 to July 1971 with reference January 1970 gives 181 and 546, and the middle 363.5. The
      // subtraction shifts all times of a stack alike, so they keep the rising order of stacks_of.
      const double lo = static_cast<double>(days_from_epoch(span.start) - days_from_epoch(st.t0));
      const double hi = static_cast<double>(days_from_epoch(span.end) - days_from_epoch(st.t0));
      const double mid = (lo + hi) / 2;
      const double bounds[2] = {lo, hi};
      nc.put(st.vtime, {i}, {1}, &mid);
      nc.put(st.vbounds, {i, 0}, {1, 2}, bounds);
    }
  }
  nc.close();
}

}  // namespace eqmap::view
