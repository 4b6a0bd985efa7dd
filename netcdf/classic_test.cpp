// The classic header read before the library opens a file: files the library writes, in the
// three classic formats and with variables of every size of value, are read whole and need no
// more bytes than they hold (and no fewer than their last record's padding less); the same
// files cut anywhere are found to be so.

#include "netcdf/classic.h"

#include <netcdf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/nctest.h"
#include "testing/tempdir.h"

namespace eqmap {
namespace {

struct Layout {
  const char* what;
  std::vector<nc_type> record, fixed;  // variables of (rec, 3) and of (3, 5), in this order
  std::size_t records;
};

void write(const std::string& path, int format, const Layout& l) {
  int nc, rec, three, five;
  NC_OK(nc_create(path.c_str(), NC_CLOBBER | format, &nc));
  NC_OK(nc_def_dim(nc, "rec", NC_UNLIMITED, &rec));
  NC_OK(nc_def_dim(nc, "three", 3, &three));
  NC_OK(nc_def_dim(nc, "five", 5, &five));
  const double pi = 3.14159;
  NC_OK(nc_put_att_double(nc, NC_GLOBAL, "pi", NC_DOUBLE, 1, &pi));
  NC_OK(nc_put_att_text(nc, NC_GLOBAL, "title", 5, "odd a"));
  std::vector<int> rv, fv;
  for (std::size_t k = 0; k < l.record.size(); ++k) {
    int v, d[2] = {rec, three};
    NC_OK(nc_def_var(nc, ("r" + std::to_string(k)).c_str(), l.record[k], 2, d, &v));
    NC_OK(nc_put_att_text(nc, v, "units", 1, "K"));
    rv.push_back(v);
  }
  for (std::size_t k = 0; k < l.fixed.size(); ++k) {
    int v, d[2] = {three, five};
    NC_OK(nc_def_var(nc, ("f" + std::to_string(k)).c_str(), l.fixed[k], 2, d, &v));
    fv.push_back(v);
  }
  NC_OK(nc_enddef(nc));
  const std::vector<int> values(15, 7);
  for (int v : fv) NC_OK(nc_put_var_int(nc, v, values.data()));
  for (std::size_t r = 0; r < l.records; ++r)
    for (std::size_t k = 0; k < rv.size(); ++k) {
      std::size_t start[2] = {r, 0}, count[2] = {1, 3};
      if (l.record[k] == NC_CHAR) NC_OK(nc_put_vara_text(nc, rv[k], start, count, "abc"));
      else NC_OK(nc_put_vara_int(nc, rv[k], start, count, values.data()));
    }
  NC_OK(nc_close(nc));
}

TEST(ClassicHeader, WholeFilesNeedWhatTheyHoldAndCutOnesAreFound) {
  const Layout layouts[] = {
      {"fixed variables only", {}, {NC_BYTE, NC_SHORT, NC_DOUBLE}, 0},
      {"one record variable of shorts: records without padding", {NC_SHORT}, {NC_INT}, 4},
      {"record variables of bytes and doubles", {NC_BYTE, NC_DOUBLE, NC_CHAR}, {NC_FLOAT}, 3},
      {"record variables and no record yet", {NC_FLOAT, NC_SHORT}, {NC_SHORT}, 0},
  };
  const struct {
    const char* name;
    int flag;
  } formats[] = {{"CDF-1", 0}, {"CDF-2", NC_64BIT_OFFSET}, {"CDF-5", NC_64BIT_DATA}};
  for (const auto& f : formats)
    for (const Layout& l : layouts) {
      SCOPED_TRACE(std::string(f.name) + ": " + l.what);
      testkit::TempDir d;
      const std::string path = d.file("x.nc");
      write(path, f.flag, l);
      const std::string bytes = testkit::slurp(path);
      const ClassicHeader h = read_classic_header(path);
      ASSERT_EQ(h.kind, ClassicHeader::kRead) << h.why;
      EXPECT_EQ(h.file_bytes, bytes.size());
      EXPECT_LE(h.data_end, bytes.size());
      EXPECT_GT(h.data_end + 4, bytes.size());
      // Cut anywhere: inside the header, or before the values end.
      for (std::size_t cut = 4; cut < bytes.size(); cut += 7) {
        testkit::write_file(path, bytes.substr(0, cut));
        const ClassicHeader c = read_classic_header(path);
        EXPECT_TRUE(
            c.kind == ClassicHeader::kCutShort ||
            (c.kind == ClassicHeader::kRead && c.data_end > cut && c.data_end == h.data_end) ||
            cut >= h.data_end)
            << "cut at " << cut << ": " << c.kind << " " << c.data_end;
      }
    }
}

TEST(ClassicHeader, DamagedHeadersAndOtherFiles) {
  testkit::TempDir d;
  const std::string path = d.file("x.nc");
  write(path, 0, {"", {NC_FLOAT}, {NC_INT}, 2});
  const std::string good = testkit::slurp(path);
  // The first dimension's name, its length, the list tags after it: each damaged in turn.
  struct Case {
    std::size_t at;
    std::string bytes;
    ClassicHeader::Kind kind;
  };
  const Case cases[] = {
      {8, std::string("\0\0\0\x0d", 4), ClassicHeader::kDamaged},          // no dimension tag
      {12, std::string("\x7f\xff\xff\xff", 4), ClassicHeader::kCutShort},  // count past the end
      {16, std::string("\x7f\xff\xff\xff", 4), ClassicHeader::kCutShort},  // a name past the end
  };
  for (const Case& c : cases) {
    std::string b = good;
    b.replace(c.at, c.bytes.size(), c.bytes);
    testkit::write_file(path, b);
    EXPECT_EQ(read_classic_header(path).kind, c.kind) << c.at;
  }
  testkit::write_file(path, "CDF\x03 not a version");
  EXPECT_EQ(read_classic_header(path).kind, ClassicHeader::kNotClassic);
  testkit::write_file(path, std::string("\x89HDF\r\n\x1a\n", 8));
  EXPECT_EQ(read_classic_header(path).kind, ClassicHeader::kNotClassic);
  EXPECT_EQ(read_classic_header(d.path()).kind, ClassicHeader::kNotClassic);
}

}  // namespace
}  // namespace eqmap
