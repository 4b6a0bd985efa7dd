// The NetCDF field source: the variable that import/source.h describes, read a block of steps
// at a time over the rows a group of bands needs.

#include <algorithm>

#include "eqmap/import.h"
#include "import/source.h"
#include "netcdf/ncread.h"

namespace eqmap {

struct NetcdfField::Impl {
  explicit Impl(const ImportOptions& o)
      : in(o.in), src(describe(in, o.var, o.to_celsius)), origin(o.in), room(o.read_bytes) {
    if (!o.mask.empty()) {
      NcFile m(o.mask);
      factor = land_fraction(m, o.mask_var, src);
      if (o.mask_ocean)
        for (double& f : factor) f = 1.0 - f;
    }
    // The steps of one chunk of the file along time (1 for a file not chunked).
    const std::vector<std::size_t> chunks = in.chunk_shape(src.var);
    chunk_steps = chunks.empty() ? 1 : chunks[static_cast<std::size_t>(src.tpos)];
    // Any read unpacks whole chunks, so the room holds at least the chunks that two rows reach
    // into (a band's rows may begin in one row of chunks and end in the next).
    if (chunk_steps > 1) {
      const std::size_t row = chunk_bytes(0, 1), most = static_cast<std::size_t>(-1);
      room = std::max(room, row > most / 2 ? most : 2 * row);
    }
  }
  // The slab of one step over rows j0 .. j0 + nrows - 1 and every column.
  std::vector<std::size_t> slab_start(std::size_t j0) const {
    std::vector<std::size_t> s(3, 0);
    s[static_cast<std::size_t>(src.ypos)] = j0;
    return s;
  }
  std::vector<std::size_t> slab_count(std::size_t nrows) const {
    std::vector<std::size_t> c(3, 1);
    c[static_cast<std::size_t>(src.ypos)] = nrows;
    c[static_cast<std::size_t>(src.xpos)] = src.nlon;
    return c;
  }
  // The bytes of the chunks that a step's rows j0 .. j0 + nrows - 1 reach into.
  std::size_t chunk_bytes(std::size_t j0, std::size_t nrows) const {
    return in.chunk_bytes(src.var, slab_start(j0), slab_count(nrows));
  }
  NcFile in;
  Source src;
  std::string origin;
  std::size_t room;  // for the chunks kept unpacked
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

bool NetcdfField::rows_fit(std::size_t j0, std::size_t j1) const {
  const Impl& s = *impl_;
  return s.chunk_steps == 1 || s.chunk_bytes(j0, j1 - j0 + 1) <= s.room;
}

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
  s.start = s.slab_start(j0);
  s.count = s.slab_count(s.nrows);
  s.block = s.chunk_steps == 1 || s.in.cache_chunks(src.var, s.start, s.count, s.room)
                ? 1
                : std::clamp<std::size_t>(std::min(s.chunk_steps, s.room / (8 * cells)), 1, src.nt);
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
