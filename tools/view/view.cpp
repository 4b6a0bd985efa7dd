/*
 * Turns a command line into a run that reads a set of maps and prints a summary of them or writes
 * them as NetCDF, CSV or PNG pictures. run_view parses the options and turns failures into
 * messages and exit statuses, while run does the work and reports trouble by throwing Stop. The
 * order within run matters: maps are loaded, records chosen, and all outputs registered and
 * checked before the first write, and a single commit ends the run. Record numbers start at 1, so
 * per-map vectors are indexed with k - 1.
 */
#include "tools/view/view.h"

#include <exception>
#include <map>
#include <new>
#include <ostream>
#include <vector>

#include "common/outset.h"
#include "common/printable.h"
#include "common/stop.h"
#include "tools/landmask.h"
#include "tools/view/cfmaps.h"
#include "tools/view/csvout.h"
#include "tools/view/describe.h"
#include "tools/view/mapset.h"
#include "tools/view/mapstats.h"
#include "tools/view/options.h"
#include "tools/view/palette.h"
#include "tools/view/picture.h"

namespace eqmap::view {
namespace {

void run(const ViewOptions& o, int argc, const char* const* argv, std::ostream& out,
         std::ostream& err) {
  MapSet ms = load_maps(o.src);
  for (const std::string& n : ms.notes) err << "eqmap-view: note: " << printable(n) << '\n';

  std::vector<long> records;
  if (o.record) {
    // Asking for record 5 of a 4-map file stops here with a usage error, before any output is
    // registered.
    if (*o.record > ms.file.records())
      stop(kUsage, "--record " + std::to_string(*o.record) + ": " + o.src.out_data + " holds " +
                       std::to_string(ms.file.records()) +
                       (ms.file.records() == 1 ? " map" : " maps"));
    records.push_back(*o.record);
  } else {
    for (long k = 1; k <= ms.file.records(); ++k) records.push_back(k);
  }
  if (o.png) {
    if (std::string why = check_pattern(*o.png, records.size()); !why.empty()) stop(kUsage, why);
  }

  // Every output is checked against the inputs and the others before anything is written,
  // and put in place only once all of them are complete.
  OutputSet outs;
  outs.input("the map file", o.src.out_data);
  if (o.src.settings) outs.input("the settings file", *o.src.settings);
  for (const auto& [what, path] : ms.inputs) outs.input(what, path);
  if (o.png) outs.input("the land mask", o.mask);
  // A null pointer means the option was not given. The pointers are used long after further
  // outputs are added, so OutputSet must keep each OutFile at a fixed address.
  OutFile* nc = o.netcdf ? &outs.output("--netcdf", *o.netcdf) : nullptr;
  OutFile* csv = o.csv ? &outs.output("--csv", *o.csv) : nullptr;
  std::vector<OutFile*> pngs;
  if (o.png)
    for (long k : records) pngs.push_back(&outs.output("--png", png_name(*o.png, k)));
  outs.check();

  // Loaded before the first write, so an unreadable mask ends the run with nothing written.
  std::optional<LandMask> mask;
  Projection projection = Projection::kPlateCarree;
  if (o.png) {
    try {
      mask = LandMask::load(o.mask);
    } catch (const std::exception& e) {
      input_error(std::string("--mask ") + e.what());
    }
    projection_named(o.projection, projection);
  }
  // The unit of every map: by its statistic, or the series' unit without settings.
  std::vector<std::string> units;
  // Covers the whole file even under --record, because the shared colour ranges below need the
  // unit of maps that are not drawn.
  for (long k = 1; k <= ms.file.records(); ++k)
    units.push_back(ms.decoded ? map_units(ms.maps[static_cast<std::size_t>(k - 1)], o.units)
                               : o.units);

  const bool any = o.netcdf || o.png || o.csv;
  // Without an output option the summary is the default action; with one it appears only on
  // request.
  if (o.info || !any) {
    MapRecord r;
    for (long k : records) {
      ms.file.read(k, r);
      out << info_line(k, r.title, map_stats(r.values, ms.grid, ms.bad),
                       units[static_cast<std::size_t>(k - 1)])
          << '\n';
    }
    out.flush();
  }
  if (nc) {
    NcText t;
    t.units = o.units;
    t.standard_name = o.standard_name;
    t.long_name = o.long_name;
    t.deflate = o.deflate;
    t.history = command_line(argc, argv);
    t.source = std::string("eqmap ") + EQMAP_VERSION + " map file " + o.src.out_data +
               (o.src.settings ? ", settings " + *o.src.settings : std::string());
    write_netcdf(ms, *nc, t);
  }
  if (csv) write_csv(ms, records, units, *csv);
  if (o.png) {
    // One colour range for all maps of a statistic and unit in the file, so that the pictures
    // of a series, or of the maps of a run, compare (--range sets it for all).
    auto kind = [&](long k) {
      const Statistic s = ms.decoded ? ms.maps[static_cast<std::size_t>(k - 1)].stat
                                     : Statistic::kNone;
      return std::to_string(static_cast<int>(s)) + "|" + units[static_cast<std::size_t>(k - 1)];
    };
    std::map<std::string, double> range;
    MapRecord r;
    // Reads all records, not just the chosen ones: with --record 2, if maps 1 to 3 share statistic
    // and unit, picture 2 gets the range counted over all three.
    if (!o.range) {
      std::map<std::string, RangeCounter> counts;
      for (long k = 1; k <= ms.file.records(); ++k) {
        ms.file.read(k, r);
        // try_emplace creates a counter at the first map of a kind and afterwards returns the
        // existing one, so values accumulate.
        counts.try_emplace(kind(k), ms.bad).first->second.add(r.values);
      }
      for (const auto& [key, c] : counts) range[key] = c.result();
    }
    const MapFrame frame(ms.grid, projection, &*mask);
    for (std::size_t i = 0; i < pngs.size(); ++i) {
      // pngs was filled in the order of records, so index i pairs each file with its record.
      const long k = records[i];
      ms.file.read(k, r);
      Picture p;
      const std::string& unit = units[static_cast<std::size_t>(k - 1)];
      p.units = unit;
      if (ms.decoded) {
        const MapInfo& m = ms.maps[static_cast<std::size_t>(k - 1)];
        p.title = readable_title(m, data_used(r.title));
        p.scale = scale_of(m.stat);
        p.bar_label = bar_label(m, o.quantity, unit);
      } else {
        p.title = cleaned_record_title(r.title);
        p.scale = Scale::kDiverging;
        p.bar_label = o.quantity + " (" + unit + ")";
      }
      // The lookup finds an existing entry, since the counting pass went over every record when no
      // range was given.
      p.range = o.range ? *o.range : range[kind(k)];
      draw_png(r.values, ms.bad, p, frame, *pngs[i]);
    }
  }
  outs.commit();
}

}  // namespace

int run_view(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  ViewOptions o;
  o.mask = default_mask_path();
  if (std::string why = parse_options(argc, argv, o); !why.empty()) {
    err << "eqmap-view: " << why << "\n(eqmap-view --help lists the options)\n";
    return kUsage;
  }
  if (o.help) {
    out << view_usage(default_mask_path());
    return 0;
  }
  try {
    run(o, argc, argv, out, err);
  } catch (const Stop& s) {
    // Pushes out summary lines already printed before the error message follows on the other
    // stream.
    out.flush();
    err << "eqmap-view: " << printable(s.message, true) << '\n';
    return s.status;
  } catch (const std::bad_alloc&) {
    err << "eqmap-view: out of memory\n";
    return kRefused;
  }
  return 0;
}

}  // namespace eqmap::view
