// The NetCDF field source: the variable that import/source.h describes, read a block of steps
// at a time over the rows a group of bands needs.

#include <algorithm>

#include "eqmap/import.h"
#include "import/source.h"
#include "netcdf/ncread.h"

namespace eqmap {

struct NetcdfField::Impl {
  explicit Impl(const ImportOptions& o)
      : in(o.in), src(describe(in, o.var, o.to_celsius)), origin(o.in), read_bytes(o.read_bytes) {
    if (!o.mask.empty()) {
      NcFile m(o.mask);
      factor = land_fraction(m, o.mask_var, src);
      if (o.mask_ocean)
        for (double& f : factor) f = 1.0 - f;
    }
    // The steps of one chunk of the file along time (1 for a file not chunked).
    const std::vector<std::size_t> chunks = in.chunk_shape(src.var);
    chunk_steps = chunks.empty() ? 1 : chunks[static_cast<std::size_t>(src.tpos)];
  }
  NcFile in;
  Source src;
  std::string origin;
  std::size_t read_bytes;
  std::vector<double> factor;
  std::size_t chunk_steps = 1;
  // The rows being read, the block of steps that a read takes, and the block read last.
  std::size_t j0 = 0, nrows = 0, block = 1;
  std::size_t t0 = 0, tn = 0;  // the steps in slab: t0 .. t0 + tn - 1
  std::vector<double> slab;
  std::vector<std::size_t> start, count;
};

NetcdfField::NetcdfField(const ImportOptions& o) : impl_(std::make_unique<Impl>(o)) {}
NetcdfField::~NetcdfField() = default;

std::string NetcdfField::where() const { return impl_->in.where(impl_->src.var); }
std::string NetcdfField::origin() const { return impl_->origin; }
std::string NetcdfField::name() const { return impl_->src.var.name; }
const CellEdges& NetcdfField::lat() const { return impl_->src.lat; }
const CellEdges& NetcdfField::lon() const { return impl_->src.lon; }
YearMonth NetcdfField::first() const { return impl_->src.axis.first; }
std::size_t NetcdfField::steps() const { return impl_->src.nt; }
const std::vector<double>& NetcdfField::factor() const { return impl_->factor; }

void NetcdfField::rows(std::size_t j0, std::size_t j1) {
  Impl& s = *impl_;
  const Source& src = s.src;
  s.j0 = j0;
  s.nrows = j1 - j0 + 1;
  s.t0 = s.tn = 0;
  // A file chunked along time must not have its chunks unpacked again for every step: the
  // library's cache is made to hold every chunk that a step's rows reach into, when that fits
  // the room for it; else the steps are read a block at a time, as many as one chunk holds
  // along time (within the same room), each chunk unpacked once per block.
  const std::size_t cells = s.nrows * src.nlon;
  s.start.assign(3, 0);
  s.count.assign(3, 0);
  s.start[static_cast<std::size_t>(src.ypos)] = j0;
  s.count[static_cast<std::size_t>(src.ypos)] = s.nrows;
  s.count[static_cast<std::size_t>(src.xpos)] = src.nlon;
  s.count[static_cast<std::size_t>(src.tpos)] = 1;
  s.block =
      s.chunk_steps == 1 || s.in.cache_chunks(src.var, s.start, s.count, s.read_bytes)
          ? 1
          : std::clamp<std::size_t>(std::min(s.chunk_steps, s.read_bytes / (8 * cells)), 1, src.nt);
  s.slab.resize(s.block * cells);
}

void NetcdfField::step(std::size_t t, double* out) {
  Impl& s = *impl_;
  const Source& src = s.src;
  const auto tp = static_cast<std::size_t>(src.tpos), yp = static_cast<std::size_t>(src.ypos),
             xp = static_cast<std::size_t>(src.xpos);
  if (t < s.t0 || t >= s.t0 + s.tn) {
    s.t0 = t - t % s.block;
    s.tn = std::min(s.block, src.nt - s.t0);
    s.start[tp] = s.t0;
    s.count[tp] = s.tn;
    s.in.read_slab(src.var, s.start, s.count, s.slab.data());
  }
  // Strides of the slab's dimensions, in the variable's order, for the block as read.
  const std::size_t stride[3] = {s.count[1] * s.count[2], s.count[2], 1};
  const double* at = s.slab.data() + (t - s.t0) * stride[tp];
  const std::size_t ys = stride[yp], xs = stride[xp], nlon = src.nlon;
  for (std::size_t r = 0; r < s.nrows; ++r)
    for (std::size_t i = 0; i < nlon; ++i)
      out[r * nlon + i] = src.packing.value(at[r * ys + i * xs]);
}

}  // namespace eqmap
