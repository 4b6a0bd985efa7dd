// The NetCDF sink: the dataset of cf_dataset, written through netcdf/ncwrite.h as it stands.

#include <ctime>
#include <filesystem>

#include "common/stop.h"
#include "common/target.h"
#include "eqmap/sinks.h"
#include "mapview/cfmaps.h"
#include "netcdf/ncwrite.h"

namespace eqmap {

struct NetcdfSink::Impl {
  Impl(Target t, NetcdfOptions o) : target(std::move(t)), options(std::move(o)) {}
  Target target;
  NetcdfOptions options;
  // Declared after target, so it is destroyed first: the writer is gone before the target whose
  // file it was opened on.
  std::unique_ptr<NcWriter> nc;
  CfDataset data;
  std::vector<int> ids;  // per variable of data
  // Per map: the map variables that hold it and its place along their first dimension.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> places;
  std::size_t jm = 0, im = 0, written = 0;
};

namespace {

// kDouble leaves the switch and shares the final return, so every path returns a type.
nc_type type_of(CfType t) {
  switch (t) {
    case CfType::kInt: return NC_INT;
    case CfType::kFloat: return NC_FLOAT;
    case CfType::kDouble: break;
  }
  return NC_DOUBLE;
}

// The visit picks the att overload for the type the attribute holds; var is a variable's id or
// NcWriter::kGlobal.
void put_att(NcWriter& nc, int var, const CfAttribute& a) {
  std::visit([&](const auto& v) { nc.att(var, a.name.c_str(), v); }, a.value);
}

}  // namespace

NetcdfSink::NetcdfSink(std::string path, NetcdfOptions options)
    : impl_(std::make_unique<Impl>(Target(std::move(path)), std::move(options))) {}
NetcdfSink::NetcdfSink(InMemory, NetcdfOptions options)
    : impl_(std::make_unique<Impl>(Target::memory("map.nc"), std::move(options))) {}
// Defaulted here because destroying or moving impl_ needs Impl to be a complete type.
NetcdfSink::~NetcdfSink() = default;
NetcdfSink::NetcdfSink(NetcdfSink&&) noexcept = default;

// Dimensions, variables and attributes are all defined before end_def(), and values are put only
// after it. Runs once per sink, since ids is appended to and not cleared.
void NetcdfSink::begin(const MapSetInfo& set, std::span<const std::size_t>, Threads*) {
  Impl& s = *impl_;
  CfText text = s.options.text;
  text.history = view::history_line(static_cast<long long>(std::time(nullptr)), s.options.command);
  s.data = cf_dataset(set, text);
  s.nc = std::make_unique<NcWriter>(s.target.file(), s.options.deflate);
  NcWriter& nc = *s.nc;
  s.im = static_cast<std::size_t>(set.grid.IM);
  s.jm = static_cast<std::size_t>(set.grid.JM);
  std::vector<int> dim_ids(s.data.dimensions.size(), -1);
  s.places.assign(set.size(), {});
  for (std::size_t v = 0; v < s.data.variables.size(); ++v) {
    for (std::size_t d = 0; d < s.data.dimensions.size(); ++d) {
      const CfDimension& dim = s.data.dimensions[d];
      // A dimension is defined just before the variable it names, which fixes the order of
      // definitions; a variable's dimensions must have their ids by then, or -1 would be passed.
      if (dim.defined_before != v) continue;
      // The classic formats allow a single unlimited dimension, and a growing one takes that role
      // there; in netCDF-4 it keeps its fixed length.
      const bool unlimited = dim.unlimited || (dim.grows && !nc.netcdf4());
      dim_ids[d] = nc.dim(dim.name.c_str(), unlimited ? NC_UNLIMITED : dim.length);
    }
    const CfVariable& var = s.data.variables[v];
    std::vector<int> dims;
    for (std::size_t d : var.dims) dims.push_back(dim_ids[d]);
    const int id = nc.var(var.name.c_str(), type_of(var.type), dims);
    s.ids.push_back(id);
    for (const CfAttribute& a : var.attributes) put_att(nc, id, a);
    if (!var.maps.empty()) nc.compress(id, {1, s.jm, s.im});
    // Inverts var.maps: if variable 3 holds maps {4, 7}, places[4] gains {3, 0} and places[7]
    // gains {3, 1}.
    for (std::size_t i = 0; i < var.maps.size(); ++i) s.places[var.maps[i]].push_back({v, i});
  }
  for (const CfAttribute& a : s.data.attributes) put_att(nc, NcWriter::kGlobal, a);
  nc.end_def();
  for (std::size_t v = 0; v < s.data.variables.size(); ++v) {
    const CfVariable& var = s.data.variables[v];
    // Map variables get their values later, from write().
    if (var.values.empty()) continue;
    std::vector<std::size_t> start(var.dims.size(), 0), count;
    // The length is also the count for an unlimited dimension, which is still empty here.
    for (std::size_t d : var.dims) count.push_back(s.data.dimensions[d].length);
    if (var.type == CfType::kInt) {
      std::vector<int> ints(var.values.begin(), var.values.end());
      nc.put(s.ids[v], start, count, ints.data());
    } else {
      nc.put(s.ids[v], start, count, var.values.data());
    }
  }
}

void NetcdfSink::write(std::span<const MapOut> maps) {
  Impl& s = *impl_;
  for (const MapOut& m : maps) {
    // A map may lie in several variables; each put fills one jm by im slab at its place, so maps
    // can come in any order.
    for (const auto& [v, i] : s.places[m.index])
      s.nc->put(s.ids[v], {i, 0, 0}, {1, s.jm, s.im}, m.values.data());
    // Counts maps, not puts.
    ++s.written;
  }
}

std::size_t NetcdfSink::written() const { return impl_->written; }

// The file is closed and its writer released before the target is told that writing ended. Needs
// begin() first and runs once, as nc is null afterwards.
void NetcdfSink::end() {
  impl_->nc->close();
  impl_->nc.reset();
  impl_->target.ended();
}

void NetcdfSink::commit() { impl_->target.commit(); }

const std::string& NetcdfSink::bytes() const { return impl_->target.bytes(); }

}  // namespace eqmap
