/*
 * Takes one NetCDF file through its life: create, define dimensions, variables and attributes,
 * leave define mode, write hyperslabs, close. Statuses go through check(), which turns a failure
 * into an output error; only the destructor ignores its own. The process-wide mutex is held from
 * construction until close() or destruction, so another thread's writer waits for the whole file,
 * not for a single call.
 */
#include "netcdf/ncwrite.h"

#include <vector>

#include "common/stop.h"
#include "netcdf/ncerror.h"
#include "netcdf/nclock.h"

namespace eqmap {

// Recursive, so a thread that has one file open can open another without blocking itself.
std::recursive_mutex& nc_library_lock() {
  static std::recursive_mutex m;
  return m;
}

NcWriter::NcWriter(OutFile& out, int deflate)
    : lock_(nc_library_lock()), out_(out), deflate_(deflate) {
  check(nc_create(out_.reserve(out_.path()).c_str(),
                  NC_CLOBBER | (deflate >= 0 ? NC_NETCDF4 : NC_64BIT_OFFSET), &id_),
        "cannot create the file");
}

NcWriter::~NcWriter() {
  // Reached with an open id only when close() was not called, as when an error unwinds; lock_ is
  // released after this body, so the library call is still covered.
  if (id_ >= 0) nc_close(id_);
}

void NcWriter::check(int status, const char* what) const {
  if (status != NC_NOERR) output_error(nc_message(out_.name(), what, status));
}

// A len of 0 is NC_UNLIMITED to the library: it defines a record dimension, not an empty one.
int NcWriter::dim(const char* name, std::size_t len) {
  int d = -1;
  check(nc_def_dim(id_, name, len, &d), "cannot define a dimension");
  return d;
}

int NcWriter::var(const char* name, nc_type type, const std::vector<int>& dims) {
  int v = -1;
  check(nc_def_var(id_, name, type, static_cast<int>(dims.size()), dims.data(), &v),
        "cannot define a variable");
  return v;
}

void NcWriter::att(int var, const char* name, std::string_view text) {
  check(nc_put_att_text(id_, var, name, text.size(), text.data()), "cannot write an attribute");
}
void NcWriter::att(int var, const char* name, int v) {
  check(nc_put_att_int(id_, var, name, NC_INT, 1, &v), "cannot write an attribute");
}
void NcWriter::att(int var, const char* name, float v) {
  check(nc_put_att_float(id_, var, name, NC_FLOAT, 1, &v), "cannot write an attribute");
}
void NcWriter::att(int var, const char* name, double v) {
  check(nc_put_att_double(id_, var, name, NC_DOUBLE, 1, &v), "cannot write an attribute");
}

void NcWriter::att(int var, const char* name, const std::vector<int>& v) {
  check(nc_put_att_int(id_, var, name, NC_INT, v.size(), v.data()), "cannot write an attribute");
}

void NcWriter::compress(int var, const std::vector<std::size_t>& chunk) {
  if (deflate_ < 0) return;
  check(nc_def_var_chunking(id_, var, NC_CHUNKED, chunk.data()), "cannot define the chunks");
  // Level 0 stops at chunking; 1 to 9 add the shuffle filter and deflate.
  if (deflate_ > 0)
    check(nc_def_var_deflate(id_, var, 1, 1, deflate_), "cannot define the compression");
}

void NcWriter::end_def() { check(nc_enddef(id_), "cannot leave define mode"); }

void NcWriter::put(int var, const std::vector<std::size_t>& start,
                   const std::vector<std::size_t>& count, const float* v) {
  check(nc_put_vara_float(id_, var, start.data(), count.data(), v), "cannot write data");
}
void NcWriter::put(int var, const std::vector<std::size_t>& start,
                   const std::vector<std::size_t>& count, const double* v) {
  check(nc_put_vara_double(id_, var, start.data(), count.data(), v), "cannot write data");
}
void NcWriter::put(int var, const std::vector<std::size_t>& start,
                   const std::vector<std::size_t>& count, const int* v) {
  check(nc_put_vara_int(id_, var, start.data(), count.data(), v), "cannot write data");
}
void NcWriter::put(int var, const std::vector<std::size_t>& start,
                   const std::vector<std::size_t>& count, const char* v) {
  check(nc_put_vara_text(id_, var, start.data(), count.data(), v), "cannot write data");
}

void NcWriter::close() {
  const int id = id_;
  // Cleared first, so that the destructor does not close the id again if a step below throws.
  id_ = -1;
  const int rc = nc_close(id);
  // Released before the status is checked and before finish(), so other threads need not wait for
  // the disk.
  lock_.unlock();
  check(rc, "cannot finish the file");
  out_.finish();
}

}  // namespace eqmap
