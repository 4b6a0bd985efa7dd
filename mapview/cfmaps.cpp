/*
 * Builds a CF description of a set of maps: dimensions, coordinates with their bounds, the grid
 * mapping and the map variables, which hold indices into the set and no map values. cf_dataset
 * first defines the grid through a Builder, which appends to the dataset in call order. A set
 * without run settings then becomes one variable along a record dimension. A described set is
 * sorted into stacks, each giving a time dimension, a time variable, its bounds and a map
 * variable. What goes into a stack's key decides which attributes may later be read from its first
 * map alone.
 */
#include "mapview/cfmaps.h"

#include <cctype>
#include <ctime>
#include <map>
#include <vector>

#include "common/calendar.h"
#include "mapout/centres.h"
#include "mapview/describe.h"
#include "mapview/mapset.h"

namespace eqmap {
namespace view {
namespace {

// WGS 84 as one text, for readers that take crs_wkt rather than the separate attributes. It
// repeats the ellipsoid, datum and meridian given in grid_mapping, so the two must change
// together.
constexpr char kWgs84Wkt[] =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
    "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\","
    "\"9122\"]],AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],AUTHORITY[\"EPSG\",\"4326\"]]";

const char* stat_name(Statistic s) {
  switch (s) {
    case Statistic::kAnomaly: return "anomaly";
    case Statistic::kTrend: return "trend";
    case Statistic::kStDev: return "stdev";
    case Statistic::kBrokenTrend: return "broken_trend";
    case Statistic::kNone: break;
  }
  // kNone arrives here through its break. The result serves both as part of the stack key and as
  // the base of the variable's name.
  return "map";
}

// One stack: maps of the same description, in the set's order.
struct Stack {
  // Maps may share a stack only when this text is equal; it comes from stack_key.
  std::string key;
  std::vector<std::size_t> maps;  // indices into the set
  // Compared with each candidate map's time, so that times within a stack strictly increase.
  double last_mid = 0;            // days from 1970 of its last map's time
  std::string name, tname, bname;
  long long t0 = 0;  // month index of the time reference
  bool climatological = false;
};

// Everything a stack's attributes say, as one string.
std::string stack_key(const MapInfo& m, const std::string& units) {
  // Taken without a time name, because names are given only after the stacks are complete.
  const CellMethods c = cell_methods(m);
  std::string k = std::string(stat_name(m.stat)) + "|" + map_units(m, units) + "|" + c.text + "|" +
                  std::to_string(m.months) + "|" + std::to_string(m.step_months);
  if (m.stat == Statistic::kAnomaly) {
    // The base periods are each map's own period in the base years, shifted alike.
    k += "|" + std::to_string(m.base_first) + "|" + std::to_string(m.base_last) + "|" +
         std::to_string(m.base_month_offset - m.month_offset);
  } else {
    // The percentage splits stacks only for maps other than anomalies, the same maps for which
    // stack_atts writes it.
    k += "|" + std::to_string(m.percent);
  }
  // break_year is a single attribute of the variable, so trends broken in 1975 and in 1990 need
  // two stacks.
  if (m.stat == Statistic::kBrokenTrend) k += "|" + std::to_string(m.break_year);
  return k;
}

std::vector<Stack> stacks_of(const MapSetInfo& set, const std::string& units) {
  std::vector<Stack> stacks;
  for (std::size_t k = 0; k < set.size(); ++k) {
    const MapInfo& m = set.infos[k];
    const std::string key = stack_key(m, units);
    const double mid = map_time(m).days;
    Stack* into = nullptr;
    // The first stack that fits takes the map. The test is strict: anomalies of 1970-1980,
    // 1990-2010 and again 1990-2010 give one stack of two and one of one, since the third map is
    // no later than the second. An earlier map listed after a later one also needs another stack.
    for (Stack& s : stacks)
      if (s.key == key && mid > s.last_mid) {
        into = &s;
        break;
      }
    if (!into) {
      stacks.push_back(Stack{key, {}, 0, "", "", "", 0, false});
      // Taken after the push, which may move the elements; the pointer is not kept beyond this
      // map.
      into = &stacks.back();
    }
    into->maps.push_back(k);
    into->last_mid = mid;
  }
  // Names: the statistic's, numbered when it has several stacks; time dimensions in order.
  std::map<std::string, int> count, seen;
  // The totals must be known before naming, so that the first of several stacks already gets its
  // number. Reading maps[0] is valid because a new stack receives its map at once.
  for (const Stack& s : stacks) ++count[stat_name(set.infos[s.maps[0]].stat)];
  for (std::size_t i = 0; i < stacks.size(); ++i) {
    Stack& s = stacks[i];
    const MapInfo& m = set.infos[s.maps[0]];
    const std::string base = stat_name(m.stat);
    // Two broken trend stacks become broken_trend_1 and broken_trend_2, while a lone anomaly stack
    // stays anomaly.
    s.name = count[base] > 1 ? base + "_" + std::to_string(++seen[base]) : base;
    // Time names are numbered over all stacks, not per statistic: time, time_2, time_3.
    const std::string suffix = i == 0 ? "" : "_" + std::to_string(i + 1);
    s.tname = "time" + suffix;
    s.climatological = cell_methods(m).climatological;
    // The second stack gets time_2_bnds, or climatology_2_bnds when it is climatological.
    s.bname =
        (s.climatological ? "climatology" : s.tname) + (s.climatological ? suffix : "") + "_bnds";
  }
  return stacks;
}

// The long name of a stack: the readable title of its map, or of several maps the parts they
// share, their period and years left to the time coordinate when they differ.
std::string stack_long_name(const MapSetInfo& set, const Stack& s) {
  const MapInfo& m = set.infos[s.maps[0]];
  const DataUsed d = data_used(set.titles[s.maps[0]]);
  if (s.maps.size() == 1) return readable_title(m, d);
  // Both flags compare every map with the first; one that differs is enough to drop that part from
  // the shared name.
  bool same_period = true, same_years = true;
  for (std::size_t k : s.maps) {
    const MapInfo& o = set.infos[k];
    same_period = same_period && period_name(o) == period_name(m);
    same_years = same_years && o.first_year == m.first_year && o.last_year == m.last_year;
  }
  std::string t = readable_title(m, d);
  // The cutting below relies on readable_title beginning with the period's name, a blank, and the
  // years written without a blank.
  const std::string head = period_name(m) + " ";
  std::string rest = t.substr(head.size());  // years, what, data
  const std::size_t blank = rest.find(' ');
  std::string years = rest.substr(0, blank);
  rest = rest.substr(blank + 1);
  // A title of the form "P Y rest" whose maps differ only in years becomes "P rest; the years of
  // each map in its time bounds".
  std::string out =
      (same_period ? period_name(m) + " " : "") + (same_years ? years + " " : "") + rest;
  if (!same_period || !same_years)
    out += "; the " +
           std::string(same_period  ? "years"
                       : same_years ? "period"
                                    : "period and years") +
           " of each map in its time bounds";
  // With the period and years dropped, the name may start in lower case. The text is never empty
  // here, as it holds either the period or the closing remark. The cast is needed because toupper
  // is undefined for negative char values.
  out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// Builds the dataset in the order the file defines it.
class Builder {
 public:
  // Keeps a reference, so the dataset must outlive the builder.
  explicit Builder(CfDataset& d) : d_(d) {}
  std::size_t dim(const std::string& name, std::size_t length) {
    // The last field records how many variables precede the dimension, which keeps the definition
    // order across the two lists. lat, lon and bnds get 0; the first time dimension gets 5, after
    // the four coordinate variables and crs.
    d_.dimensions.push_back(CfDimension{name, length, false, false, d_.variables.size()});
    return d_.dimensions.size() - 1;
  }
  CfVariable& var(const std::string& name, CfType type, std::vector<std::size_t> dims) {
    d_.variables.push_back(CfVariable{name, type, std::move(dims), {}, {}, {}});
    // Callers finish with this reference before adding another variable, as growth of the list can
    // move the earlier ones.
    return d_.variables.back();
  }

 private:
  CfDataset& d_;
};

void att(CfVariable& v, const char* name, CfValue value) {
  // Attributes keep the order of the calls, and a name given twice would be stored twice.
  v.attributes.push_back(CfAttribute{name, std::move(value)});
}

void coordinates(Builder& b, const BGrid& g, std::size_t dlat, std::size_t dlon,
                 std::size_t dbnds) {
  CfVariable& lat = b.var("lat", CfType::kDouble, {dlat});
  att(lat, "standard_name", "latitude");
  att(lat, "long_name", "latitude");
  att(lat, "units", "degrees_north");
  att(lat, "axis", "Y");
  att(lat, "bounds", "lat_bnds");
  att(lat, "comment",
      "box centre as the grid listing gives it: the true centre of every interior row; for "
      "the two polar rows the centre of a row of the interior height, clipped to the pole");
  for (int j = 1; j <= g.JMB; ++j) lat.values.push_back(listing_lat(j, g.JMB, g.DIVJB));
  CfVariable& latb = b.var("lat_bnds", CfType::kDouble, {dlat, dbnds});
  // Row j lies between edges j - 1 and j, so neighbours repeat their common edge: three rows with
  // an interior height of 45 give -90, -22.5, -22.5, 22.5, 22.5, 90.
  for (int j = 1; j <= g.JMB; ++j) {
    latb.values.push_back(g.row_edge(j - 1));
    latb.values.push_back(g.row_edge(j));
  }
  CfVariable& lon = b.var("lon", CfType::kDouble, {dlon});
  att(lon, "standard_name", "longitude");
  att(lon, "long_name", "longitude");
  att(lon, "units", "degrees_east");
  att(lon, "axis", "X");
  att(lon, "bounds", "lon_bnds");
  for (int i = 1; i <= g.IMB; ++i) lon.values.push_back(listing_lon(i, g.IMB, g.OFFIB));
  CfVariable& lonb = b.var("lon_bnds", CfType::kDouble, {dlon, dbnds});
  // Column edges are numbered from the column itself, i to i + 1, unlike the rows. Four columns
  // from the date line give -180, -90, -90, 0 and so on to 180.
  for (int i = 1; i <= g.IMB; ++i) {
    lonb.values.push_back(g.col_edge(i));
    lonb.values.push_back(g.col_edge(i + 1));
  }
}

void grid_mapping(Builder& b) {
  // A scalar that is given no value; it exists to carry the attributes, and the map variables
  // refer to it by the name crs.
  CfVariable& v = b.var("crs", CfType::kInt, {});
  att(v, "grid_mapping_name", "latitude_longitude");
  att(v, "semi_major_axis", 6378137.0);
  att(v, "inverse_flattening", 298.257223563);
  att(v, "longitude_of_prime_meridian", 0.0);
  att(v, "geographic_crs_name", "WGS 84");
  att(v, "horizontal_datum_name", "WGS_1984");
  att(v, "reference_ellipsoid_name", "WGS 84");
  att(v, "prime_meridian_name", "Greenwich");
  att(v, "crs_wkt", kWgs84Wkt);
}

// The attributes every map variable has.
void map_atts(CfVariable& v, const std::string& long_name, const std::string& units, float bad,
              const CfText& text, const std::string& cell, const MapSetInfo& set,
              const std::vector<std::size_t>& maps) {
  std::string titles;
  std::vector<int> records;
  for (std::size_t k : maps) {
    titles += (titles.empty() ? "" : "\n") + set.titles[k];
    // Indices count from 0 and records from 1, so maps 4 and 5 are records 5 and 6.
    records.push_back(static_cast<int>(k + 1));
  }
  // A long name supplied by the caller replaces the built one on every map variable.
  att(v, "long_name", text.long_name.empty() ? long_name : text.long_name);
  if (!text.standard_name.empty()) att(v, "standard_name", text.standard_name);
  att(v, "units", units);
  // Passed as a float because NetCDF wants the fill value in the variable's own type, and the maps
  // are kFloat.
  att(v, "_FillValue", bad);
  att(v, "cell_methods", cell);
  att(v, "grid_mapping", "crs");
  att(v, "record_title", titles);
  att(v, "records", records);
}

void stack_atts(CfVariable& v, const MapSetInfo& set, const Stack& s) {
  // The first map can speak for the stack in whatever the key contains: months, base years, base
  // shift, percentage and break year.
  const MapInfo& m = set.infos[s.maps[0]];
  std::vector<const MapInfo*> infos;
  for (std::size_t k : s.maps) infos.push_back(&set.infos[k]);
  att(v, "comment", statistic_comment(infos));
  att(v, "months_per_period", m.months);
  // The period code is not part of the key, so it has to be compared here.
  bool same = true;
  for (std::size_t k : s.maps) same = same && set.infos[k].code == m.code;
  if (same) {
    att(v, "period", period_name(m));
    att(v, "period_code", m.code);
  } else {
    // Each map's own, one per line (as record_title) and one number each (as records).
    std::string names;
    std::vector<int> codes;
    for (std::size_t k : s.maps) {
      names += (names.empty() ? "" : "\n") + period_name(set.infos[k]);
      codes.push_back(set.infos[k].code);
    }
    att(v, "period", names);
    att(v, "period_code", codes);
  }
  if (m.stat == Statistic::kAnomaly) {
    att(v, "base_first_year", m.base_first);
    att(v, "base_last_year", m.base_last);
    // The shift is the same for the whole stack, being in its key, and is left out when zero.
    if (m.base_month_offset != m.month_offset)
      att(v, "base_period_shift_months", m.base_month_offset - m.month_offset);
    // The base period follows each map's own period, so single dates would not hold for a stack of
    // several maps.
    if (s.maps.size() == 1) {
      const MapSpan b = base_span(m);
      att(v, "base_period_start", date_text(b.start));
      att(v, "base_period_end", date_text(b.end));
    }
  } else {
    att(v, "percent_of_periods_required", m.percent);
  }
  if (m.stat == Statistic::kBrokenTrend) att(v, "break_year", m.break_year);
}

}  // namespace

std::string history_line(long long t, const std::string& cmd) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  // Gives UTC whatever the local time zone, and fills the local tm rather than a buffer shared
  // between threads.
  gmtime_r(&tt, &tm);
  char b[64];
  std::strftime(b, sizeof b, "%a %b %d %H:%M:%S %Y", &tm);
  return std::string(b) + ": " + cmd;
}

}  // namespace view

CfDataset cf_dataset(const MapSetInfo& set, const CfText& text) {
  using namespace view;
  // Both kinds of set use this grid. set.titles must have an entry for each map, and set.infos too
  // when the set is described.
  const BGrid g = bgrid_of(set.grid);
  const std::size_t nmaps = set.size();
  CfDataset d;
  Builder b(d);
  const std::size_t dlat = b.dim("lat", static_cast<std::size_t>(g.JMB));
  const std::size_t dlon = b.dim("lon", static_cast<std::size_t>(g.IMB));
  const std::size_t dbnds = b.dim("bnds", 2);
  coordinates(b, g, dlat, dlon, dbnds);
  grid_mapping(b);

  std::string title;
  if (!set.described) {
    const std::size_t drec = b.dim("record", nmaps);
    d.dimensions[drec].unlimited = true;
    CfVariable& rec = b.var("record", CfType::kInt, {drec});
    att(rec, "long_name", "record number in the map file");
    for (std::size_t k = 1; k <= nmaps; ++k) rec.values.push_back(static_cast<double>(k));
    CfVariable& map = b.var("map", CfType::kFloat, {drec, dlat, dlon});
    // Every map goes into the one variable in the set's order, without comparing times or units,
    // which are unknown here.
    for (std::size_t k = 0; k < nmaps; ++k) map.maps.push_back(k);
    map_atts(map, "map", text.units, set.bad, text, "area: mean", set, map.maps);
    att(map, "comment",
        "Without the settings of the run, what the maps show and their units are not known "
        "here; record_title holds each record's title");
    title = std::to_string(nmaps) + (nmaps == 1 ? " map" : " maps") + " of " + text.map_file;
  } else {
    const std::vector<Stack> stacks = stacks_of(set, text.units);
    // The largest stack's dimension is the one a classic file lets grow (CfDimension::grows).
    std::size_t largest = 0;
    // On a tie the first stack wins: sizes 2, 2, 2 and 1 choose the first. With no stacks, neither
    // this loop nor the next indexes anything.
    for (std::size_t i = 0; i < stacks.size(); ++i)
      if (stacks[i].maps.size() > stacks[largest].maps.size()) largest = i;
    for (std::size_t i = 0; i < stacks.size(); ++i) {
      const Stack& s = stacks[i];
      const MapInfo& m = set.infos[s.maps[0]];
      const std::size_t dt = b.dim(s.tname, s.maps.size());
      d.dimensions[dt].grows = i == largest;
      // Rounds the first map's start down to January of its year. floor_div matters for negative
      // months: -1 goes to -12, where plain division would give 0, a reference after the start.
      const long long t0 = 12 * floor_div(map_span(m).start, 12);
      bool moved = false;
      // One long_name covers the whole time variable, so a single moved map selects the longer
      // wording.
      for (std::size_t k : s.maps) moved = moved || map_time(set.infos[k]).moved;
      CfVariable& time = b.var(s.tname, CfType::kDouble, {dt});
      att(time, "standard_name", "time");
      att(time, "long_name",
          moved ? "middle of the years the map covers, or of its middle period "
                  "(the later of two) where that falls between two periods"
                : "middle of the years the map covers");
      att(time, "units", "days since " + date_text(t0) + " 00:00:00");
      att(time, "calendar", "proleptic_gregorian");
      att(time, "axis", "T");
      // CF uses the climatology attribute in place of bounds for climatological time; either must
      // name the variable defined below.
      att(time, s.climatological ? "climatology" : "bounds", s.bname);
      std::vector<double> mids, bounds;
      const double day0 = static_cast<double>(days_to_month(t0));
      for (std::size_t k : s.maps) {
        const MapSpan span = map_span(set.infos[k]);
        // Both bounds count from the stack's reference. For anomalies of 1970-1980 and 1990-2010
        // the reference is 1 January 1970 and the pairs are 0, 4018 and 7305, 14975.
        const double lo = static_cast<double>(days_to_month(span.start) - days_to_month(t0));
        const double hi = static_cast<double>(days_to_month(span.end) - days_to_month(t0));
        // map_time counts from 1970, so the reference's own day number is taken off.
        mids.push_back(map_time(set.infos[k]).days - day0);
        bounds.push_back(lo);
        bounds.push_back(hi);
      }
      // Stored before the next variable is added, while the reference to time is still good.
      time.values = std::move(mids);
      b.var(s.bname, CfType::kDouble, {dt, dbnds}).values = std::move(bounds);
      CfVariable& v = b.var(s.name, CfType::kFloat, {dt, dlat, dlon});
      v.maps = s.maps;
      // The first map's units hold for all, since units are in the key. The cell methods are made
      // again here, now with the stack's own time name.
      map_atts(v, stack_long_name(set, s), map_units(m, text.units), set.bad, text,
               cell_methods(m, s.tname).text, set, s.maps);
      stack_atts(v, set, s);
      // The title uses the built names even where the caller's long name replaced them on the
      // variables.
      title += (title.empty() ? "" : "; ") + stack_long_name(set, s);
    }
    // Several stacks put the total in front, as in "7 maps: ", followed by the names joined with
    // semicolons.
    if (stacks.size() > 1) title = std::to_string(nmaps) + " maps: " + title;
  }
  d.attributes.push_back(CfAttribute{"Conventions", std::string("CF-1.8")});
  d.attributes.push_back(CfAttribute{"title", title});
  d.attributes.push_back(CfAttribute{"history", text.history});
  d.attributes.push_back(CfAttribute{"source", text.source});
  return d;
}

}  // namespace eqmap
