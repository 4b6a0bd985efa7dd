/*
 * Reads NetCDF files through the C library and turns its error codes into input errors that name
 * the file and the variable or attribute. The constructor opens the file and the destructor closes
 * it; vars() describes the variables, and those descriptions carry the ids the reading calls need.
 * A variable, coordinate or attribute that is absent comes back as an empty optional, while a
 * failing library call ends in fail(). Numbers are delivered as doubles whatever type the file
 * stores.
 */
#include "tools/netcdf/ncread.h"

#include <netcdf.h>

#include <utility>

#include "common/stop.h"
#include "tools/netcdf/ncerror.h"

namespace eqmap {

// A failed open sets id_ to -1, the value the destructor takes to mean that there is nothing to
// close.
NcFile::NcFile(std::string path) : path_(std::move(path)) {
  int rc = nc_open(path_.c_str(), NC_NOWRITE, &id_);
  if (rc != NC_NOERR) {
    id_ = -1;
    input_error(nc_message(path_, "cannot open as NetCDF", rc));
  }
}

NcFile::~NcFile() {
  if (id_ >= 0) nc_close(id_);
}

void NcFile::fail(const std::string& what, int status) const {
  input_error(nc_message(path_, what, status));
}

std::string NcFile::where(const NcVar& v) const { return path_ + ": variable " + v.name; }

// Asks the library afresh at each call and covers the root group; variables inside the groups of a
// NetCDF-4 file are not listed.
std::vector<NcVar> NcFile::vars() const {
  int n = 0;
  if (int rc = nc_inq_nvars(id_, &n); rc != NC_NOERR) fail("listing the variables", rc);
  std::vector<int> ids(static_cast<std::size_t>(n));
  if (n > 0) {
    if (int rc = nc_inq_varids(id_, &n, ids.data()); rc != NC_NOERR) fail("listing the variables", rc);
  }
  std::vector<NcVar> out;
  for (int id : ids) {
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
    // A scalar has no dimensions, so dims stays empty and size() counts it as one value.
    if (ndims > 0) {
      if (int rc = nc_inq_vardimid(id_, id, v.dims.data()); rc != NC_NOERR) fail(where(v), rc);
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::optional<NcVar> NcFile::var(std::string_view name) const {
  for (auto& v : vars())
    if (v.name == name) return v;
  return std::nullopt;
}

std::string NcFile::dim_name(int dimid) const {
  char name[NC_MAX_NAME + 1];
  if (int rc = nc_inq_dimname(id_, dimid, name); rc != NC_NOERR)
    fail("dimension number " + std::to_string(dimid), rc);
  return name;
}

std::size_t NcFile::dim_len(int dimid) const {
  std::size_t len = 0;
  if (int rc = nc_inq_dimlen(id_, dimid, &len); rc != NC_NOERR)
    fail("dimension " + dim_name(dimid), rc);
  return len;
}

// A coordinate variable has the name of its dimension and that dimension alone; a variable
// lat(time) or lat(lat, lon) is not accepted for lat.
std::optional<NcVar> NcFile::coord(int dimid) const {
  auto v = var(dim_name(dimid));
  if (v && v->dims.size() == 1 && v->dims[0] == dimid) return v;
  return std::nullopt;
}

std::optional<NcFile::Att> NcFile::att(const NcVar& v, const std::string& n) const {
  Att a;
  const int rc = nc_inq_att(id_, v.id, n.c_str(), &a.type, &a.len);
  // Only this code means that the attribute is absent; any other failure is an error of the file
  // and must not pass for absence.
  if (rc == NC_ENOTATT) return std::nullopt;
  if (rc != NC_NOERR) fail(where(v) + ": attribute " + n, rc);
  return a;
}

// Accepts both ways of storing text, a run of characters or a single NetCDF-4 string. An attribute
// of length 0 gives an empty text, which differs from the empty optional of an absent one; numbers
// and lists of several strings are errors.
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
    std::string s = p ? p : "";
    // The library allocated the string, so it is given back to the library, after its text was
    // copied into s.
    nc_free_string(1, &p);
    return s;
  }
  input_error(where(v) + ": attribute " + n + " is not a text");
}

// The result, when there is one, holds at least one number, since an attribute of length 0 is
// refused along with texts.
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

std::size_t NcFile::size(const NcVar& v) const {
  std::size_t n = 1;
  for (int d : v.dims) {
    std::size_t len = dim_len(d);
    // Tests before multiplying, since an unsigned product would wrap silently: with a 64-bit size,
    // n = 2^40 and len = 2^30 are refused because the quotient is just 2^34 - 1. A length of 0 is
    // let through, both to avoid the division and because the product is then 0.
    if (len != 0 && n > static_cast<std::size_t>(-1) / len)
      input_error(where(v) + ": more values than can be counted");
    n *= len;
  }
  return n;
}

std::vector<double> NcFile::read_all(const NcVar& v, std::size_t max_values) const {
  if (!nc_numeric(v.type)) input_error(where(v) + ": its values are not numbers");
  const std::size_t n = size(v);
  // The limit is applied before the vector is allocated, so an oversized variable gives a message
  // and not a failed allocation.
  if (n > max_values)
    input_error(where(v) + ": " + std::to_string(n) + " values, more than the " +
                std::to_string(max_values) + " the importer takes");
  std::vector<double> x(n);
  if (n > 0) {
    if (int rc = nc_get_var_double(id_, v.id, x.data()); rc != NC_NOERR) fail(where(v), rc);
  }
  return x;
}

// start and count need one entry for each dimension of v, in its order, and out must have room for
// the product of the counts; none of this is checked here.
void NcFile::read_slab(const NcVar& v, const std::vector<std::size_t>& start,
                       const std::vector<std::size_t>& count, double* out) const {
  if (!nc_numeric(v.type)) input_error(where(v) + ": its values are not numbers");
  if (int rc = nc_get_vara_double(id_, v.id, start.data(), count.data(), out); rc != NC_NOERR)
    fail(where(v), rc);
}

// The one-byte types fall to the default and have no fill value here, although nc_numeric counts
// them as numbers. The 64-bit fills are rounded to the nearest double.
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

// Characters, strings and user-defined types are not numbers; read_all and read_slab refuse them
// before calling the library.
bool nc_numeric(int type) {
  switch (type) {
    case NC_BYTE: case NC_UBYTE: case NC_SHORT: case NC_USHORT: case NC_INT: case NC_UINT:
    case NC_INT64: case NC_UINT64: case NC_FLOAT: case NC_DOUBLE:
      return true;
    default:
      return false;
  }
}

}  // namespace eqmap
