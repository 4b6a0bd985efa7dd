// The CSV sink.

#include <cerrno>
#include <cstdio>

#include "common/fixfmt.h"
#include "common/target.h"
#include "common/vocab.h"
#include "eqmap/sinks.h"
#include "mapout/centres.h"
#include "mapview/describe.h"
#include "mapview/mapset.h"

namespace eqmap {

// The lists, grid and header choice are set once by begin() and only read by write(). begin()
// appends to the lists without clearing them, so the indexing in write() relies on a single
// begin() per sink.
struct CsvSink::Impl {
  Impl(Target t, std::string u) : target(std::move(t)), units(std::move(u)) {}
  Target target;
  std::string units;
  // Null until begin() creates the file, so write() must come after it. Nothing here closes the
  // handle directly; end() goes through the OutFile.
  std::FILE* f = nullptr;
  Grid grid;
  float bad = 0;
  std::vector<std::string> lon, lat, map_units;  // texts of the centres; each map's unit
  bool one_unit = true;
  std::size_t written = 0;
  // A buffer reused for each row of the table, so its capacity carries over from box to box.
  std::string line;
};

CsvSink::CsvSink(std::string path, std::string units)
    : impl_(std::make_unique<Impl>(Target(std::move(path)), std::move(units))) {}
CsvSink::CsvSink(InMemory, std::string units)
    : impl_(std::make_unique<Impl>(Target::memory("map.csv"), std::move(units))) {}
CsvSink::~CsvSink() = default;
CsvSink::CsvSink(CsvSink&&) noexcept = default;

void CsvSink::begin(const MapSetInfo& set, std::span<const std::size_t> chosen, Threads*) {
  Impl& s = *impl_;
  OutFile& of = s.target.file();
  s.f = of.create(of.path(), true);
  s.grid = set.grid;
  s.bad = set.bad;
  const BGrid g = view::bgrid_of(set.grid);
  char b[24];
  // Coordinate texts are made once per column and row here, because write() needs each of them
  // again for every map.
  for (int i = 1; i <= g.IMB; ++i)
    s.lon.emplace_back(b, put_real(b, listing_lon(i, g.IMB, g.OFFIB)));
  for (int j = 1; j <= g.JMB; ++j)
    s.lat.emplace_back(b, put_real(b, listing_lat(j, g.JMB, g.DIVJB)));
  // The unit of every map: by its statistic, or the series' unit without a description.
  for (std::size_t k = 0; k < set.size(); ++k)
    s.map_units.push_back(set.described ? view::map_units(set.infos[k], s.units) : s.units);
  // An empty choice never enters the loop, so chosen[0] is not read. One map in K beside one in
  // K/year makes this false, and each row then carries its own unit.
  for (std::size_t k : chosen) s.one_unit = s.one_unit && s.map_units[k] == s.map_units[chosen[0]];
  const std::string head = s.one_unit && !chosen.empty()
                               ? "record,lon,lat,value (" + s.map_units[chosen[0]] + ")\n"
                               : std::string("record,lon,lat,value,unit\n");
  if (std::fputs(head.c_str(), s.f) < 0) of.write_failed(errno);
}

void CsvSink::write(std::span<const MapOut> maps) {
  Impl& s = *impl_;
  OutFile& of = s.target.file();
  const Grid& g = s.grid;
  char b[24];
  for (const MapOut& m : maps) {
    // The record number is the map's place in the whole set, counted from 1, not its place among
    // the chosen maps.
    const std::string rec = std::to_string(m.index + 1) + ",";
    const std::string tail = s.one_unit ? std::string("\n") : "," + s.map_units[m.index] + "\n";
    for (int j = 1; j <= g.JM; ++j) {
      for (int i = 1; i <= g.IM; ++i) {
        // Longitude runs fastest: with IM = 72, j = 2 and i = 3 give index 74. Widening before the
        // product keeps it out of int arithmetic.
        const float v = m.values[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(g.IM) +
                                 static_cast<std::size_t>(i - 1)];
        std::string& line = s.line;
        line = rec;
        line += s.lon[static_cast<std::size_t>(i - 1)];
        line += ',';
        line += s.lat[static_cast<std::size_t>(j - 1)];
        line += ',';
        // A missing box keeps its row and leaves the value field empty, so every map has IM x JM
        // rows.
        if (!missing(v, s.bad)) line.append(b, put_real(b, v));
        line += tail;
        if (std::fwrite(line.data(), 1, line.size(), s.f) != line.size()) of.write_failed(errno);
      }
    }
    // Counted only after the map's last box has been handed to the stream.
    ++s.written;
  }
}

std::size_t CsvSink::written() const { return impl_->written; }

void CsvSink::end() {
  impl_->target.file().finish();
  impl_->target.ended();
}

void CsvSink::commit() { impl_->target.commit(); }

const std::string& CsvSink::bytes() const { return impl_->target.bytes(); }

}  // namespace eqmap
