/*
 * Turns one command line into info lines, netCDF, CSV and PNG output from a map file. run_view
 * parses the options, answers help and version itself, and otherwise calls run, turning a Stop or
 * a failed allocation into a message and exit status. run loads the map file, settles which
 * records are wanted, checks all paths, then passes maps one at a time through feed to each sink.
 * Sinks are committed only after the last feed has returned.
 */
#include "apps/eqmap-view/view.h"

#include <filesystem>
#include <new>
#include <optional>
#include <ostream>
#include <vector>

#include "apps/eqmap-view/options.h"
#include "common/outset.h"
#include "common/printable.h"
#include "common/regular.h"
#include "common/stop.h"
#include "eqmap/sinks.h"
#include "landmask/landmask.h"
#include "mapview/describe.h"
#include "mapview/mapset.h"
#include "mapview/mapstats.h"
#include "mapview/palette.h"
#include "mapview/projection.h"

namespace eqmap::view {
namespace {

// Feeds the maps chosen (record numbers from 1) of the map file to sink.
void feed(const MapFileSet& ms, const std::vector<long>& records, MapSink& sink) {
  // Records count from 1 but sinks index from 0, so record 3 is announced and written as index 2.
  std::vector<std::size_t> chosen;
  for (long k : records) chosen.push_back(static_cast<std::size_t>(k - 1));
  sink.begin(ms.info, chosen, nullptr);
  MapRecord r;
  for (long k : records) {
    ms.file.read(k, r);
    MapOut m;
    m.index = static_cast<std::size_t>(k - 1);
    m.values = r.values;
    m.range.count = -1;
    sink.write(std::span<const MapOut>(&m, 1));
  }
  sink.end();
}

// Failures leave as exceptions, so a return means that every requested output was committed.
void run(const ViewOptions& o, int argc, const char* const* argv, std::ostream& out,
         std::ostream& err) {
  MapFileSet ms = load_maps(o.src);
  for (const std::string& n : ms.notes) err << "eqmap-view: note: " << printable(n) << '\n';
  const MapSetInfo& info = ms.info;

  std::vector<long> records;
  if (o.record) {
    // The upper bound can be tested only now, because the number of records is known once the file
    // is loaded.
    if (*o.record > ms.file.records())
      stop(kUsage, "--record " + std::to_string(*o.record) + ": " + o.src.out_data + " holds " +
                       std::to_string(ms.file.records()) +
                       (ms.file.records() == 1 ? " map" : " maps"));
    records.push_back(*o.record);
  } else {
    for (long k = 1; k <= ms.file.records(); ++k) records.push_back(k);
  }
  if (o.png) {
    // The pattern is judged by the number of maps chosen, which is 1 with --record, not by the
    // number in the file.
    if (std::string why = check_pattern(*o.png, records.size()); !why.empty()) stop(kUsage, why);
  }

  // Every output is checked against the inputs and the others before anything is written,
  // and put in place only once all of them are complete.
  OutputSet outs;
  outs.input("the map file", o.src.out_data);
  if (o.src.settings) outs.input("the settings file", *o.src.settings);
  for (const auto& [what, path] : ms.inputs) outs.input(what, path);
  if (o.png) outs.input("the land mask", o.mask);
  if (o.netcdf) outs.output("--netcdf", *o.netcdf);
  if (o.csv) outs.output("--csv", *o.csv);
  std::vector<std::string> png_paths;
  if (o.png) {
    // Sized for every map in the file, because the sink is given map indices. With --record 3 only
    // element 2 is filled and the others stay empty.
    png_paths.resize(info.size());
    for (long k : records) {
      png_paths[static_cast<std::size_t>(k - 1)] = png_name(*o.png, k);
      outs.output("--png", png_paths[static_cast<std::size_t>(k - 1)]);
    }
  }
  outs.check();

  std::optional<PngSink> png;
  if (o.png) {
    PngOptions po;
    po.projection = projection_of(o.projection);
    po.units = o.units;
    po.quantity = o.quantity;
    po.mask = o.mask;
    po.range = o.range;
    // One colour range for all maps of a statistic and unit in the file, so that the pictures
    // of a series, or of the maps of a run, compare (--range sets it for all).
    if (!o.range) {
      MapRecord r;
      po.ranges = colour_ranges(info, o.units, [&](std::size_t k, std::vector<float>& v) {
        ms.file.read(static_cast<long>(k) + 1, r);
        // Swapping avoids copying the values; r takes over the caller's old buffer, which the next
        // read fills.
        v.swap(r.values);
      });
    }
    // A directory is let through to the constructor below, whose Stop message then gets the --mask
    // prefix.
    if (const std::string kind = not_regular(o.mask); !kind.empty() && kind != "a directory")
      input_error("--mask " + o.mask + ": is " + kind + ", not a regular file");
    try {
      png.emplace(png_paths, po);
    } catch (const Stop& e) {
      input_error("--mask " + e.message);
    }
  }
  // The unit of every map: by its statistic, or the series' unit without settings.
  std::vector<std::string> units;
  for (std::size_t k = 0; k < info.size(); ++k)
    units.push_back(info.described ? map_units(info.infos[k], o.units) : o.units);

  // With no output option at all, the info lines are the default result.
  const bool any = o.netcdf || o.png || o.csv;
  if (o.info || !any) {
    MapRecord r;
    const BGrid grid = bgrid_of(info.grid);
    for (long k : records) {
      ms.file.read(k, r);
      out << info_line(k, r.title, map_stats(r.values, grid, info.bad),
                       units[static_cast<std::size_t>(k - 1)])
          << '\n';
    }
    out.flush();
  }
  std::optional<NetcdfSink> nc;
  if (o.netcdf) {
    NetcdfOptions no;
    no.text.units = o.units;
    no.text.standard_name = o.standard_name;
    no.text.long_name = o.long_name;
    no.text.source = std::string("eqmap ") + EQMAP_VERSION + " map file " + o.src.out_data +
                     (o.src.settings ? ", settings " + *o.src.settings : std::string());
    no.text.map_file = std::filesystem::path(ms.file.name()).filename().string();
    no.command = command_line(argc, argv);
    no.deflate = o.deflate;
    nc.emplace(*o.netcdf, no);
    // The netCDF sink gets every record, from 1 to records(), while CSV and PNG get the chosen
    // ones.
    std::vector<long> all;
    for (long k = 1; k <= ms.file.records(); ++k) all.push_back(k);
    feed(ms, all, *nc);
  }
  std::optional<CsvSink> csv;
  if (o.csv) {
    csv.emplace(*o.csv, o.units);
    feed(ms, records, *csv);
  }
  if (png) feed(ms, records, *png);
  // A Stop from any feed above skips all three commits.
  if (nc) nc->commit();
  if (csv) csv->commit();
  if (png) png->commit();
}

}  // namespace

int run_view(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  ViewOptions o;
  // Set before parsing, so that the default holds unless an option replaces it.
  o.mask = default_mask_path();
  if (std::string why = parse_options(argc, argv, o); !why.empty()) {
    err << "eqmap-view: " << why << "\n(eqmap-view --help lists the options)\n";
    return kUsage;
  }
  if (o.help) {
    out << view_usage(default_mask_path());
    return 0;
  }
  if (o.version) {
    out << "eqmap-view " << EQMAP_VERSION << '\n';
    return 0;
  }
  try {
    run(o, argc, argv, out, err);
  } catch (const Stop& s) {
    // Flushed first, so that info lines already produced come out ahead of the error message.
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
