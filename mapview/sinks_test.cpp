// The sinks of the maps' views: the NetCDF file holds the CF dataset as it stands (one
// definition for the file and for any other reader of the metadata), and every sink kept in
// memory gives the very bytes of its file.

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "eqmap/cf.h"
#include "eqmap/sinks.h"
#include "mapout/mapfile.h"
#include "mapview/mapset.h"
#include "netcdf/ncread.h"
#include "testing/nctest.h"
#include "testing/testkit.h"
#include "testing/viewkit.h"

namespace eqmap::view {
namespace {

// The maps of a job run with its settings, as the viewer loads them.
MapFileSet loaded(const testkit::JobRun& run) {
  MapSource src;
  src.out_data = run.file("out_data");
  src.settings = run.file("settings.txt");
  return load_maps(src);
}

// Feeds every map of the file to sink, one at a time.
void feed(const MapFileSet& ms, MapSink& sink) {
  std::vector<std::size_t> all;
  for (std::size_t k = 0; k < ms.info.size(); ++k) all.push_back(k);
  // Takes the sink through begin, one write per map, and end. commit is left to the caller,
  // because only the sinks that write files need it in these tests.
  sink.begin(ms.info, all, nullptr);
  MapRecord r;
  for (std::size_t k : all) {
    // Records in the file count from 1 and maps from 0, so map 0 is record 1.
    ms.file.read(static_cast<long>(k) + 1, r);
    MapOut m;
    m.index = k;
    m.values = r.values;
    sink.write(std::span<const MapOut>(&m, 1));
  }
  sink.end();
}

// The UTC time stamp of a history line, which differs from one run to the next.
std::string without_time(const std::string& b) {
  // The class [ 0-9] before the second digit lets a one-digit day padded with a blank match as
  // well.
  static const std::regex stamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}: ");
  return std::regex_replace(b, stamp, "TIME: ");
}

TEST(CfDataset, TheNetcdfFileHoldsTheDatasetAsItStands) {
  const testkit::JobRun run(testkit::kMulti);
  const MapFileSet ms = loaded(run);
  NetcdfOptions o;
  o.text.source = "a test";
  o.command = "the command";
  NetcdfSink sink(run.file("maps.nc"), o);
  feed(ms, sink);
  // The file is opened by its final name below, so the commit has to come first.
  sink.commit();

  CfText text = o.text;
  const CfDataset d = cf_dataset(ms.info, text);
  NcFile f(run.file("maps.nc"));
  int id = -1, ndims = 0, nvars = 0, ngatts = 0, unlimited = -1;
  NC_OK(nc_open(run.file("maps.nc").c_str(), NC_NOWRITE, &id));
  NC_OK(nc_inq(id, &ndims, &nvars, &ngatts, &unlimited));
  // The loops below walk the dataset, so something extra in the file would show only in these
  // counts. The counts of dimensions and variables are asserted because the same loops index the
  // file by the dataset's positions.
  ASSERT_EQ(static_cast<std::size_t>(ndims), d.dimensions.size());
  ASSERT_EQ(static_cast<std::size_t>(nvars), d.variables.size());
  EXPECT_EQ(static_cast<std::size_t>(ngatts), d.attributes.size());
  for (std::size_t k = 0; k < d.dimensions.size(); ++k) {
    EXPECT_EQ(f.dim_name(static_cast<int>(k)), d.dimensions[k].name);
    EXPECT_EQ(f.dim_len(static_cast<int>(k)), d.dimensions[k].length) << d.dimensions[k].name;
    // The library reports -1 when a file has no unlimited dimension, which equals no k. The flag
    // must then be off for each dimension of the dataset.
    EXPECT_EQ(unlimited == static_cast<int>(k), d.dimensions[k].unlimited || d.dimensions[k].grows);
  }
  // Compares one attribute by the kind of its value: text as text, numbers as a list of doubles. A
  // single number 5 becomes the list {5.0}, and an attribute absent from the file reads as an
  // empty list, which does not match it.
  auto same_att = [&](const NcVar& v, const CfAttribute& a) {
    SCOPED_TRACE(v.name + ":" + a.name);
    if (const auto* s = std::get_if<std::string>(&a.value)) {
      // The dataset is built from the text options alone, without the command, so the history is
      // checked against the command given to the sink and not against the dataset's value.
      if (a.name == "history") {
        EXPECT_EQ(without_time(f.text_att(v, a.name).value_or("")), "TIME: the command");
      } else {
        EXPECT_EQ(f.text_att(v, a.name), *s);
      }
      return;
    }
    const std::vector<double> got = f.num_att(v, a.name).value_or(std::vector<double>{});
    std::vector<double> want;
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          // Strings have returned above, but the visitor is still compiled for them. The constexpr
          // test keeps the cast to double out of that case, where it would not compile.
          if constexpr (std::is_same_v<T, std::vector<int>>) want.assign(x.begin(), x.end());
          else if constexpr (!std::is_same_v<T, std::string>)
            want.push_back(static_cast<double>(x));
        },
        a.value);
    EXPECT_EQ(got, want);
  };
  const NcVar global{NC_GLOBAL, "", 0, {}};
  for (const CfAttribute& a : d.attributes) same_att(global, a);
  for (std::size_t k = 0; k < d.variables.size(); ++k) {
    const CfVariable& v = d.variables[k];
    SCOPED_TRACE(v.name);
    // Variables are paired by position, so their order in the file is tested along with their
    // names.
    const NcVar got = f.vars()[k];
    EXPECT_EQ(got.name, v.name);
    EXPECT_EQ(got.type, v.type == CfType::kInt     ? NC_INT
                        : v.type == CfType::kFloat ? NC_FLOAT
                                                   : NC_DOUBLE);
    ASSERT_EQ(got.dims.size(), v.dims.size());
    for (std::size_t i = 0; i < v.dims.size(); ++i)
      EXPECT_EQ(got.dims[i], static_cast<int>(v.dims[i]));
    int natts = 0;
    NC_OK(nc_inq_varnatts(id, got.id, &natts));
    EXPECT_EQ(static_cast<std::size_t>(natts), v.attributes.size());
    for (const CfAttribute& a : v.attributes) same_att(got, a);
    if (!v.values.empty()) {
      EXPECT_EQ(f.read_all(got, v.values.size()), v.values);
    }
    // A map variable holds its maps, in its order.
    MapRecord r;
    // i is the place along the variable's first dimension and v.maps[i] the map stored there. If
    // maps were {2, 5}, slab 1 would be compared with record 6.
    for (std::size_t i = 0; i < v.maps.size(); ++i) {
      ms.file.read(static_cast<long>(v.maps[i]) + 1, r);
      // The buffer is sized by the record, so JM times IM must equal the record's number of values
      // for the slab to fit.
      std::vector<double> slab(r.values.size());
      f.read_slab(
          got, {i, 0, 0},
          {1, static_cast<std::size_t>(ms.info.grid.JM), static_cast<std::size_t>(ms.info.grid.IM)},
          slab.data());
      for (std::size_t b = 0; b < slab.size(); ++b) {
        // A float widened to double and narrowed again keeps its value, so reading through a
        // double buffer does not blur the comparison.
        ASSERT_TRUE(testkit::same_bits(static_cast<float>(slab[b]), r.values[b])) << b;
      }
    }
  }
  nc_close(id);
}

TEST(Sinks, InMemoryEachGivesTheBytesOfItsFile) {
  for (const char* settings : {testkit::kMulti, testkit::kMultiListing}) {
    SCOPED_TRACE(settings);
    const testkit::JobRun run(settings);
    const MapFileSet ms = loaded(run);
    NetcdfOptions no;
    no.command = "eqmap-view";
    NetcdfSink nc_file(run.file("m.nc"), no), nc_mem(in_memory, no);
    CsvSink csv_file(run.file("m.csv")), csv_mem(in_memory);
    std::vector<std::string> png_paths;
    for (std::size_t k = 0; k < ms.info.size(); ++k)
      png_paths.push_back(run.file("m-" + std::to_string(k + 1) + ".png"));
    PngOptions po;
    // One fixed range for all pictures, so write does not derive any from the values.
    po.range = 2;
    PngSink png_file(png_paths, po), png_mem(in_memory, po);
    for (MapSink* s :
         std::vector<MapSink*>{&nc_file, &nc_mem, &csv_file, &csv_mem, &png_file, &png_mem})
      feed(ms, *s);
    // Only the sinks with paths are committed, which puts their files under the names read below.
    // The ones in memory give their bytes without it.
    nc_file.commit();
    csv_file.commit();
    png_file.commit();
    // The two NetCDF sinks run one after the other, so their history stamps may differ by a second
    // and are masked on both sides before comparing.
    EXPECT_TRUE(without_time(nc_mem.bytes()) ==
                without_time(eqmap::testkit::slurp(run.file("m.nc"))));
    // Two empty results would also compare equal, and this rules that out.
    EXPECT_FALSE(nc_mem.bytes().empty());
    EXPECT_TRUE(csv_mem.bytes() == eqmap::testkit::slurp(run.file("m.csv")));
    for (std::size_t k = 0; k < ms.info.size(); ++k)
      EXPECT_TRUE(png_mem.bytes(k) == eqmap::testkit::slurp(png_paths[k])) << k;
  }
}

}  // namespace
}  // namespace eqmap::view
