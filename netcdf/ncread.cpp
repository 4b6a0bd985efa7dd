/*
 * Opens a NetCDF file for reading and answers for its variables, dimensions, attributes and values
 * through the C library. The constructor takes the process-wide library lock and vets the file
 * before nc_open; the id it gets serves each later call until the destructor closes it. Lookups
 * hand out NcVar records carrying the library's variable id, type and dimension ids, which the
 * attribute, size and slab methods take back, so a record belongs with the file it came from.
 * Things that may rightly be absent come back as nullopt, while library failures in the lookups
 * and reads go to input_error with the path in front.
 */
#include "netcdf/ncread.h"

#include <netcdf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/regular.h"
#include "common/stop.h"
#include "netcdf/classic.h"
#include "netcdf/ncerror.h"
#include "netcdf/nclock.h"

namespace eqmap {

// The lock is taken in the initialiser list, ahead of the first library call. The checks run from
// cheap to costly: kind of file, classic header, then nc_open. A stat that fails raises nothing at
// this point.
NcFile::NcFile(std::string path) : path_(std::move(path)), lock_(nc_library_lock()) {
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    input_error(path_ + ": is a directory, not a NetCDF file");
  // Nor is anything else that is no regular file opened: the opening of a pipe would wait for
  // a writer, and the library reads a file at any place.
  if (const std::string kind = not_regular(path_); !kind.empty())
    input_error(path_ + ": is " + kind + ", not a regular file");
  // A classic file's header is read first: the library would take a file that ends inside
  // its header as one without variables, and the values of a file cut short as zeros.
  const ClassicHeader h = read_classic_header(path_);
  if (h.kind == ClassicHeader::kCutShort)
    input_error(path_ + ": the file is cut short: it ends inside its NetCDF header, " + h.why +
                " (or a count of its header is damaged)");
  if (h.kind == ClassicHeader::kDamaged)
    input_error(path_ + ": cannot open as NetCDF: its header is damaged: " + h.why);
  // Equality passes, since data_end leaves out padding after the last value. With data_end 4000, a
  // file of 3999 bytes is refused and one of 4000 is opened. In a streaming file only the
  // fixed-size variables count towards data_end.
  if (h.kind == ClassicHeader::kRead && h.file_bytes < h.data_end)
    input_error(path_ + ": the file is cut short: its header describes " +
                std::to_string(h.data_end) + " bytes, the file holds " +
                std::to_string(h.file_bytes) +
                " (a copy that did not finish, or values never "
                "written)");
  int rc = nc_open(path_.c_str(), NC_NOWRITE, &id_);
  if (rc != NC_NOERR) {
    id_ = -1;
    // A reason of the system's for a file that is there is the library's reading of a header
    // it cannot follow ("Argument list too long"), not one of the file's.
    if (rc > 0 && rc != ENOENT && rc != EACCES && ::stat(path_.c_str(), &st) == 0)
      input_error(path_ +
                  ": cannot open as NetCDF: the library cannot read its header (it "
                  "stops with system error " +
                  std::to_string(rc) + ")");
    input_error(nc_message(path_, "cannot open as NetCDF", rc));
  }
}

// The body runs before the members are destroyed, so the file is closed while lock_ is still held.
// A negative id means that no file is open.
NcFile::~NcFile() {
  if (id_ >= 0) nc_close(id_);
}

void NcFile::fail(const std::string& what, int status) const {
  input_error(nc_message(path_, what, status));
}

std::string NcFile::where(const NcVar& v) const { return path_ + ": variable " + v.name; }

// The first query passes null for the dimension ids and gets only their number, which sizes the
// vector for the second. The name is stored before that second query because its error message
// uses it. A scalar has no dimensions and skips it.
NcVar NcFile::var_of(int id) const {
  char name[NC_MAX_NAME + 1];
  nc_type type;
  int ndims = 0;
  if (int rc = nc_inq_var(id_, id, name, &type, &ndims, nullptr, nullptr); rc != NC_NOERR)
    fail("variable number " + std::to_string(id), rc);
  NcVar v;
  v.id = id;
  v.name = name;
  v.type = type;
  v.dims.resize(static_cast<std::size_t>(ndims));
  if (ndims > 0) {
    if (int rc = nc_inq_vardimid(id_, id, v.dims.data()); rc != NC_NOERR) fail(where(v), rc);
  }
  return v;
}

std::vector<NcVar> NcFile::vars() const {
  int n = 0;
  if (int rc = nc_inq_nvars(id_, &n); rc != NC_NOERR) fail("listing the variables", rc);
  std::vector<int> ids(static_cast<std::size_t>(n));
  if (n > 0) {
    if (int rc = nc_inq_varids(id_, &n, ids.data()); rc != NC_NOERR)
      fail("listing the variables", rc);
  }
  std::vector<NcVar> out;
  for (int id : ids) out.push_back(var_of(id));
  return out;
}

// A name the library rejects as malformed or too long counts as absent, since no variable can bear
// it. Other failures are errors.
std::optional<NcVar> NcFile::var(std::string_view name) const {
  // Found by the library's index, not by listing every variable: a file of thousands of
  // variables is looked up as fast as one of a few.
  int id = -1;
  const std::string n(name);
  const int rc = nc_inq_varid(id_, n.c_str(), &id);
  if (rc == NC_ENOTVAR || rc == NC_EBADNAME || rc == NC_EMAXNAME) return std::nullopt;
  if (rc != NC_NOERR) fail("variable " + n, rc);
  return var_of(id);
}

std::string NcFile::dim_name(int dimid) const {
  char name[NC_MAX_NAME + 1];
  if (int rc = nc_inq_dimname(id_, dimid, name); rc != NC_NOERR)
    fail("dimension number " + std::to_string(dimid), rc);
  return name;
}

std::size_t NcFile::dim_len(int dimid) const {
  std::size_t len = 0;
  // The message asks for the dimension's name; if that fails too, dim_name reports the number
  // instead.
  if (int rc = nc_inq_dimlen(id_, dimid, &len); rc != NC_NOERR)
    fail("dimension " + dim_name(dimid), rc);
  return len;
}

// A variable sharing the dimension's name is not enough: it must have that one dimension and no
// other. So lat(lat) is taken for lat, but lat(y, x) is not.
std::optional<NcVar> NcFile::coord(int dimid) const {
  auto v = var(dim_name(dimid));
  if (v && v->dims.size() == 1 && v->dims[0] == dimid) return v;
  return std::nullopt;
}

std::optional<NcFile::Att> NcFile::att(const NcVar& v, const std::string& n) const {
  Att a;
  const int rc = nc_inq_att(id_, v.id, n.c_str(), &a.type, &a.len);
  if (rc == NC_ENOTATT) return std::nullopt;
  if (rc != NC_NOERR) fail(where(v) + ": attribute " + n, rc);
  return a;
}

// Takes a character array or a single string; a missing attribute gives nullopt, and an empty one
// gives an empty text. NUL padding at the end of a character array is dropped.
std::optional<std::string> NcFile::text_att(const NcVar& v, std::string_view name) const {
  const std::string n(name);
  const std::optional<Att> a = att(v, n);
  if (!a) return std::nullopt;
  int rc = NC_NOERR;
  if (a->type == NC_CHAR) {
    std::string s(a->len, '\0');
    if (a->len > 0) {
      if ((rc = nc_get_att_text(id_, v.id, n.c_str(), s.data())) != NC_NOERR)
        fail(where(v) + ": attribute " + n, rc);
    }
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
  if (a->type == NC_STRING && a->len == 1) {
    char* p = nullptr;
    if ((rc = nc_get_att_string(id_, v.id, n.c_str(), &p)) != NC_NOERR)
      fail(where(v) + ": attribute " + n, rc);
    // The text is copied before the library's own memory is given back; a null string reads as
    // empty.
    std::string s = p ? p : "";
    nc_free_string(1, &p);
    return s;
  }
  input_error(where(v) + ": attribute " + n + " is not a text");
}

// An attribute of length 0 is refused like a text, so a returned vector holds at least one number.
// The library converts from the stored type to double.
std::optional<std::vector<double>> NcFile::num_att(const NcVar& v, std::string_view name) const {
  const std::string n(name);
  const std::optional<Att> a = att(v, n);
  if (!a) return std::nullopt;
  int rc = NC_NOERR;
  if (a->type == NC_CHAR || a->type == NC_STRING || a->len == 0)
    input_error(where(v) + ": attribute " + n + " is not a number");
  std::vector<double> x(a->len);
  if ((rc = nc_get_att_double(id_, v.id, n.c_str(), x.data())) != NC_NOERR)
    fail(where(v) + ": attribute " + n, rc);
  return x;
}

// The product of the dimension lengths: 1 for a scalar, 0 once any length is 0. The test for len
// != 0 also guards the division that detects overflow before multiplying.
std::size_t NcFile::size(const NcVar& v) const {
  std::size_t n = 1;
  for (int d : v.dims) {
    std::size_t len = dim_len(d);
    if (len != 0 && n > static_cast<std::size_t>(-1) / len)
      input_error(where(v) + ": more values than can be counted");
    n *= len;
  }
  return n;
}

std::vector<double> NcFile::read_all(const NcVar& v, std::size_t max_values) const {
  if (!nc_numeric(v.type)) input_error(where(v) + ": its values are not numbers");
  const std::size_t n = size(v);
  // Checked before the vector is allocated, so an oversized variable costs no memory.
  if (n > max_values)
    input_error(where(v) + ": " + std::to_string(n) + " values, more than the " +
                std::to_string(max_values) + " the importer takes");
  std::vector<double> x(n);
  if (n > 0) {
    if (int rc = nc_get_var_double(id_, v.id, x.data()); rc != NC_NOERR) fail(where(v), rc);
  }
  return x;
}

// Empty for a scalar, for storage that is not chunked and when the query fails; callers read empty
// as "no chunks".
std::vector<std::size_t> NcFile::chunk_shape(const NcVar& v) const {
  int storage = NC_CONTIGUOUS;
  std::vector<std::size_t> len(v.dims.size());
  if (len.empty() || nc_inq_var_chunking(id_, v.id, &storage, len.data()) != NC_NOERR ||
      storage != NC_CHUNKED)
    return {};
  // Lengths of at least 1 keep the divisions in reach defined.
  for (std::size_t& n : len) n = std::max<std::size_t>(n, 1);
  return len;
}

// Counts the chunks a slab touches and the bytes of one whole chunk, or gives nullopt if their
// product would pass most, the slab is empty, or the ranks differ.
std::optional<NcFile::Reach> NcFile::reach(const NcVar& v, const std::vector<std::size_t>& start,
                                           const std::vector<std::size_t>& count,
                                           std::size_t most) const {
  const std::vector<std::size_t> chunk = chunk_shape(v);
  std::size_t bytes = 0;
  if (chunk.empty() || start.size() != chunk.size() || count.size() != chunk.size() ||
      nc_inq_type(id_, v.type, nullptr, &bytes) != NC_NOERR)
    return std::nullopt;
  // The chunks along each dimension that the slab reaches into, and the bytes of one chunk.
  std::size_t chunks = 1;
  for (std::size_t d = 0; d < chunk.size(); ++d) {
    if (count[d] == 0) return std::nullopt;
    // Last chunk index less first, plus one. Start 5, count 10 and chunk length 4 touch indices 5
    // to 14, so chunks 1 to 3: 14/4 - 5/4 + 1 = 3.
    const std::size_t along = (start[d] + count[d] - 1) / chunk[d] - start[d] / chunk[d] + 1;
    // Dividing the limit instead of multiplying keeps both running products within most, without
    // overflow.
    if (along > most / chunks || chunk[d] > most / bytes) return std::nullopt;
    chunks *= along;
    bytes *= chunk[d];
  }
  if (chunks > most / bytes) return std::nullopt;
  return Reach{chunks, bytes};
}

// Gives 0 for a variable without chunks, and the largest size_t where reach gives no answer, so
// that an unknown cost compares as too large rather than as free.
std::size_t NcFile::chunk_bytes(const NcVar& v, const std::vector<std::size_t>& start,
                                const std::vector<std::size_t>& count) const {
  constexpr std::size_t kMost = static_cast<std::size_t>(-1);
  if (chunk_shape(v).empty()) return 0;
  const std::optional<Reach> r = reach(v, start, count, kMost);
  return r ? r->chunks * r->bytes : kMost;
}

// Sizes the variable's cache to hold every chunk the slab touches, so that reading it in pieces
// need not unpack a chunk twice. False means the cache was not set, as when the chunks exceed
// max_bytes.
bool NcFile::cache_chunks(const NcVar& v, const std::vector<std::size_t>& start,
                          const std::vector<std::size_t>& count, std::size_t max_bytes) const {
  const std::optional<Reach> r = reach(v, start, count, max_bytes);
  if (!r) return false;
  const std::size_t chunks = r->chunks, bytes = r->bytes;
  // A prime number of slots, well above the number of chunks, as the library advises.
  std::size_t slots = 4 * chunks + 1;
  // Trial division up to the square root. Two chunks start at 9 slots, which 3 divides, then pass
  // 10 and settle on 11.
  auto prime = [](std::size_t n) {
    for (std::size_t f = 2; f * f <= n; ++f)
      if (n % f == 0) return false;
    return n > 1;
  };
  while (!prime(slots)) ++slots;
  return nc_set_var_chunk_cache(id_, v.id, chunks * bytes, slots, 0.75f) == NC_NOERR;
}

// The caller provides room in out for the product of count, and one entry of start and count per
// dimension.
void NcFile::read_slab(const NcVar& v, const std::vector<std::size_t>& start,
                       const std::vector<std::size_t>& count, double* out) const {
  if (!nc_numeric(v.type)) input_error(where(v) + ": its values are not numbers");
  if (int rc = nc_get_vara_double(id_, v.id, start.data(), count.data(), out); rc != NC_NOERR)
    fail(where(v), rc);
}

// The values are given as doubles, as the readers return them: the 64-bit fills round in the cast
// just as stored values do when read. Byte types get nullopt, as do text and other types.
std::optional<double> nc_default_fill(int type) {
  switch (type) {
    case NC_SHORT: return NC_FILL_SHORT;
    case NC_USHORT: return NC_FILL_USHORT;
    case NC_INT: return NC_FILL_INT;
    case NC_UINT: return NC_FILL_UINT;
    case NC_INT64: return static_cast<double>(NC_FILL_INT64);
    case NC_UINT64: return static_cast<double>(NC_FILL_UINT64);
    case NC_FLOAT: return static_cast<double>(NC_FILL_FLOAT);
    case NC_DOUBLE: return NC_FILL_DOUBLE;
    default: return std::nullopt;
  }
}

bool nc_numeric(int type) {
  switch (type) {
    case NC_BYTE:
    case NC_UBYTE:
    case NC_SHORT:
    case NC_USHORT:
    case NC_INT:
    case NC_UINT:
    case NC_INT64:
    case NC_UINT64:
    case NC_FLOAT:
    case NC_DOUBLE: return true;
    default: return false;
  }
}

}  // namespace eqmap
