/*
 * Runs the map job on generated data shared by the whole process and takes its results apart for
 * comparison. A JobRun links that data into its own directory and runs the job there; maps_of and
 * listing_of parse the files they are pointed at, while output_of captures a command's text, which
 * dumped splits into items for as_float to convert.
 */
#include "testing/viewkit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "landmask/landmask.h"
#include "sampledata/sampledata.h"
#include "testing/testkit.h"

namespace eqmap::view::testkit {
namespace {

// The sample data, written once per test process.
const std::string& sample_dir() {
  static TempDir dir;
  // dir must be built first, since this lambda writes into it; both are initialised on the first
  // call only.
  static const bool written = [] {
    SampleOptions o;
    o.land_y1 = o.ocean_y1 = 1950;
    o.land_y2 = o.ocean_y2 = 1990;
    write_sample_data(dir.path(), o, LandMask::load(default_mask_path()));
    return true;
  }();
  (void)written;
  return dir.path();
}

// Least significant byte first: the hex bytes 50 00 00 00 give 80. The caller keeps at + 4 within
// b.
std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

JobRun::JobRun(const std::string& settings) {
  namespace fs = std::filesystem;
  for (const char* f : {"TS_DATA", "SST_DATA"})
    fs::create_symlink(fs::path(sample_dir()) / f, dir.file(f));
  eqmap::testkit::write_file(dir.file("settings.txt"), settings);
  const eqmap::testkit::JobResult r = eqmap::testkit::run_in(dir.path(), settings);
  EXPECT_EQ(r.status, 0) << r.err;
}

std::vector<Map> maps_of(const std::string& path) {
  const std::string b = eqmap::testkit::slurp(path);
  std::vector<Map> maps;
  std::size_t at = 0;
  while (at + 4 <= b.size()) {
    const std::size_t len = le32(b, at);
    // A record is a 4-byte length, len bytes and 4 closing bytes that are skipped: len 92 holds
    // the 80-byte title and three floats, and the next record starts 100 bytes on.
    if (at + 8 + len > b.size() || len < 80) {
      ADD_FAILURE() << path << ": bad framing at byte " << at;
      break;
    }
    Map m;
    m.title = b.substr(at + 4, 80);
    for (std::size_t i = 0; i < (len - 80) / 4; ++i)
      m.values.push_back(std::bit_cast<float>(le32(b, at + 84 + 4 * i)));
    maps.push_back(std::move(m));
    at += len + 8;
  }
  return maps;
}

Listing listing_of(const std::string& path, int IM, int JM) {
  std::istringstream in(eqmap::testkit::slurp(path));
  Listing l;
  l.lon.resize(static_cast<std::size_t>(IM));
  l.lat.resize(static_cast<std::size_t>(JM));
  std::string line;
  std::getline(in, line);  // title
  std::getline(in, line);  // column header
  while (std::getline(in, line)) {
    // i and j count from 1 and must not exceed IM and JM, since they index the vectors unchecked;
    // when a column or row recurs, its last line wins.
    const int i = std::stoi(line.substr(0, 4)), j = std::stoi(line.substr(4, 4));
    l.lon[static_cast<std::size_t>(i - 1)] = line.substr(8, 8);
    l.lat[static_cast<std::size_t>(j - 1)] = line.substr(16, 8);
  }
  return l;
}

bool have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::optional<std::string> output_of(const std::string& command) {
  struct Closer {
    int* status;
    void operator()(std::FILE* f) const { *status = pclose(f); }
  };
  int status = -1;
  std::string s;
  {
    // The enclosing block matters: destroying p runs pclose, which waits for the command and
    // stores its exit status, so status can be read only after the block.
    std::unique_ptr<std::FILE, Closer> p(popen(command.c_str(), "r"), Closer{&status});
    if (!p) return std::nullopt;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) s.append(buf, n);
  }
  if (status != 0) return std::nullopt;
  return s;
}

std::vector<std::string> dumped(const std::string& dump, const std::string& var) {
  std::vector<std::string> items;
  const std::size_t data = dump.find("\ndata:\n");
  if (data == std::string::npos) return items;
  // The newline and space before the name and the " =" after it keep lat from matching lat_bnds.
  const std::string key = "\n " + var + " =";
  std::size_t at = dump.find(key, data);
  if (at == std::string::npos) return items;
  at += key.size();
  std::string cur;
  for (; at < dump.size(); ++at) {
    const char c = dump[at];
    if (c == '"') {
      const std::size_t end = dump.find('"', at + 1);
      items.push_back(dump.substr(at + 1, end - at - 1));
      at = end;
      continue;
    }
    // A separator ends the item gathered so far, and runs of them add nothing: " 1, _ ;" gives "1"
    // and "_".
    if (c == ',' || c == ';' || c == ' ' || c == '\n') {
      if (!cur.empty()) items.push_back(cur);
      cur.clear();
      if (c == ';') break;
      continue;
    }
    cur += c;
  }
  return items;
}

bool same_bits(float a, float b) {
  // Unlike ==, this tells 0 from -0 and finds a NaN equal to its own copy.
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

float as_float(const std::string& item, float fill) {
  if (item == "_") return fill;
  return std::strtof(item.c_str(), nullptr);
}

}  // namespace eqmap::view::testkit

namespace eqmap::view {
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << int{c.r} << "," << int{c.g} << "," << int{c.b} << ")";
}
}  // namespace eqmap::view
