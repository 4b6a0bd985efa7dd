#pragma once
// The map sinks of the system: out_data with its listings, NetCDF, PNG pictures and CSV.
//
// Each writes files or, for a server, keeps the bytes in memory. Files are written under
// temporary names beside their own ("NAME.tmp.<pid>.<n>"), forced to the disk by end(), and
// put in place by commit(); a sink that goes without commit() removes them, so a failure
// anywhere leaves every earlier file as it was. In memory (the InMemory constructors) the bytes
// are made through scratch files in the system's temporary directory ($TMPDIR, else /tmp),
// read back by end() and removed: the very bytes the files would hold. Every failure is an
// Error naming the file (status kOutputError).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eqmap/cf.h"
#include "eqmap/sink.h"

namespace eqmap {

struct InMemory {};
inline constexpr InMemory in_memory{};

// out_data: one record per map, its 80 title bytes then its IM·JM values as little-endian
// reals, between two 4-byte little-endian counts of the record's bytes. In a run of one slot
// also grid.txt (every box "(2i4,2f8.2,f14.4)": I, J, lon, lat, value) and zonal.txt (the
// rows' means); see docs/FORMATS.md. A run of several slots leaves the listings alone.
class OutDataSink final : public MapSink {
 public:
  // The files of directory dir ("": the current directory); commit() puts them in place
  // together, the listings first, out_data last, and syncs the directory.
  explicit OutDataSink(std::string dir);
  explicit OutDataSink(InMemory);
  ~OutDataSink() override;
  OutDataSink(OutDataSink&&) noexcept;

  void begin(const MapSetInfo& set, std::span<const std::size_t> chosen, Threads* threads) override;
  void write(std::span<const MapOut> maps) override;
  std::size_t written() const override;
  void end() override;
  void commit();

  // In memory, after end(): each file's bytes (the listings empty in a run of several slots).
  const std::string& out_data() const;
  const std::string& grid_txt() const;
  const std::string& zonal_txt() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

struct NetcdfOptions {
  CfText text;          // units, source, names; its history is made by the sink (below)
  std::string command;  // the global history: the UTC time of begin(), then this text
  int deflate = -1;     // -1: the 64-bit-offset classic format; 0 to 9: NetCDF-4, each map a
                        // chunk compressed at that level (0: uncompressed)
};

// The CF-1.8 NetCDF file of cf_dataset (eqmap/cf.h).
class NetcdfSink final : public MapSink {
 public:
  NetcdfSink(std::string path, NetcdfOptions options);
  NetcdfSink(InMemory, NetcdfOptions options);
  ~NetcdfSink() override;
  NetcdfSink(NetcdfSink&&) noexcept;

  void begin(const MapSetInfo& set, std::span<const std::size_t> chosen, Threads* threads) override;
  void write(std::span<const MapOut> maps) override;
  std::size_t written() const override;
  void end() override;
  void commit();
  const std::string& bytes() const;  // in memory, after end()

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// "record,lon,lat,value (UNITS)", then a line per box of each map written, rows south to north
// and columns west to east within a row; lon and lat are the listing's box centres, value the
// map's value in its shortest exact form, empty for a missing box ("NaN" for a not-a-number).
// When the maps written have different units (a broken trend's slopes among changes), the
// header is "record,lon,lat,value,unit" and every line ends with its map's unit. record is the
// map's number, from 1.
class CsvSink final : public MapSink {
 public:
  // units: the unit of the series (the maps' units follow from their statistics).
  CsvSink(std::string path, std::string units = "K");
  CsvSink(InMemory, std::string units = "K");
  ~CsvSink() override;
  CsvSink(CsvSink&&) noexcept;

  void begin(const MapSetInfo& set, std::span<const std::size_t> chosen, Threads* threads) override;
  void write(std::span<const MapOut> maps) override;
  std::size_t written() const override;
  void end() override;
  void commit();
  const std::string& bytes() const;  // in memory, after end()

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

enum class Projection { kPlateCarree, kRobinson, kMollweide };

// The projection of a name of the "projection" choices of eqmap/vocabulary.h (plate-carree,
// robinson, mollweide) or an alias of one ("plate"), any case. Throws Error (status kUsage, field
// "projection") naming the choices: "projection: 'globe' is not one of plate-carree, robinson,
// mollweide".
Projection projection_of(std::string_view name);

struct PngOptions {
  Projection projection = Projection::kPlateCarree;
  std::string units = "K";               // the unit of the series
  std::string quantity = "Temperature";  // what the series measures, for the colour bar
  std::string mask;                      // the 1-degree land mask of the coastlines; "": the
                                         // installed share/eqmap/'s (the build tree: data/'s)
  // The colour range of map k: range when given, else ranges[k] (colour_ranges below), else
  // the range of the map's own values.
  std::optional<double> range;
  std::vector<double> ranges;
};

// A 1600 x 960 picture per map: its readable title, the map in the projection with coastlines
// and a graticule, the colour bar of its statistic and unit, and a caption with the
// area-weighted mean of the boxes with data.
// Any number of PngSinks draw on threads at once, one thread at a time per sink: they share
// the font and the default mask's coastlines, loaded once per process, and reset nothing
// process-wide.
class PngSink final : public MapSink {
 public:
  // The picture of map k goes to paths[k] (k from 0); only maps with a path may be written.
  PngSink(std::vector<std::string> paths, PngOptions options);
  PngSink(InMemory, PngOptions options);
  ~PngSink() override;
  PngSink(PngSink&&) noexcept;

  void begin(const MapSetInfo& set, std::span<const std::size_t> chosen, Threads* threads) override;
  void write(std::span<const MapOut> maps) override;
  std::size_t written() const override;
  void end() override;
  void commit();
  // In memory, after end(): the picture of map k (empty for a map not written).
  const std::string& bytes(std::size_t k) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// What a picture's caption and eqmap-view --info say of map k of set: count, the boxes whose
// value is not the missing value (a NaN counts); min and max, the smallest and largest of their
// numbers (NaN when all are NaN); mean, their mean weighted by each box's true area on the
// sphere (its width times the difference of the sines of its row edges), summed in double (NaN
// when a NaN is among them). Without values count is 0 and min, max and mean are set.bad.
// cover: the share of the globe's area (0 to 1) that the boxes with values cover.
struct MapSummary {
  long count = 0;
  float min = 0, max = 0;
  double mean = 0;
  double cover = 0;
};
MapSummary map_summary(const MapSet& set, std::size_t k);

// The colour range of every map of set as the pictures take it by default: the 98th
// percentile of the magnitudes of all the values of the maps of the same statistic and unit,
// rounded up to 1, 2, 2.5 or 5 times a power of ten, so that the pictures of a series compare.
std::vector<double> colour_ranges(const MapSet& set, const std::string& units = "K");

}  // namespace eqmap
