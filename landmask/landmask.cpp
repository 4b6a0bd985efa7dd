#include "landmask/landmask.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#ifndef EQMAP_LANDMASK_PATH
#define EQMAP_LANDMASK_PATH "data/landmask-1deg.pbm"
#endif
// The mask's place relative to the folder of an installed program (bin/ to share/eqmap/).
#ifndef EQMAP_LANDMASK_FROM_BIN
#define EQMAP_LANDMASK_FROM_BIN "../share/eqmap/landmask-1deg.pbm"
#endif

namespace eqmap {
namespace {

// The header of a PBM image is read byte by byte, and no further than this: the file's size
// follows from it, and it is checked before any pixel is read.
constexpr int kMaxHeader = 4096;

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class Header {
 public:
  Header(std::FILE* f, const std::string& path) : f_(f), path_(path) {}
  std::runtime_error bad(const std::string& why) const {
    return std::runtime_error(path_ + ": " + why);
  }
  int get() {
    if (++used_ > kMaxHeader)
      throw bad("the PBM header runs over " + std::to_string(kMaxHeader) + " bytes");
    const int c = std::fgetc(f_);
    if (c == EOF && std::ferror(f_)) throw bad(std::string("cannot read: ") + std::strerror(errno));
    return c;
  }
  // From byte c on, white space and comments (# to the end of the line); returns the byte
  // after them.
  int skip_space(int c) {
    for (;;) {
      if (c == '#') {
        while (c != '\n' && c != EOF) c = get();
      } else if (c != EOF && std::isspace(c)) {
        c = get();
      } else {
        return c;
      }
    }
  }
  // From byte c on, a number of pixels after white space: its digits, without leading zeros.
  // Returns the byte after them.
  int number(int c, std::string& d) {
    c = skip_space(c);
    if (c == EOF || !std::isdigit(c)) throw bad("malformed PBM header: no width and height");
    for (; c != EOF && std::isdigit(c); c = get())
      if (!(d.empty() && c == '0')) d += static_cast<char>(c);
    if (d.empty()) d = "0";
    return c;
  }

 private:
  std::FILE* f_;
  const std::string& path_;
  int used_ = 0;
};

std::string shown(const std::string& digits) {
  return digits.size() <= 12 ? digits : digits.substr(0, 12) + "...";
}

}  // namespace

LandMask LandMask::load(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw std::runtime_error(path + ": is a directory, not a land mask");
  std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
  if (!f) throw std::runtime_error(path + ": cannot open the land mask: " + std::strerror(errno));
  Header h(f.get(), path);
  if (h.get() != 'P' || h.get() != '4') throw h.bad("not a binary PBM (P4) image");
  std::string w, hh;
  const int c = h.number(h.number(h.get(), w), hh);
  if (w != "360" || hh != "180")
    throw h.bad("the mask is " + shown(w) + " x " + shown(hh) + " pixels, not 360 x 180");
  // Exactly one white-space character ends the header.
  if (c == EOF || !std::isspace(c)) throw h.bad("malformed PBM header");
  constexpr std::size_t kRowBytes = (kCols + 7) / 8;
  std::vector<unsigned char> bits(kRowBytes * kRows);
  if (std::fread(bits.data(), 1, bits.size(), f.get()) != bits.size()) {
    if (std::ferror(f.get()))
      throw h.bad(std::string("cannot read the image data: ") + std::strerror(errno));
    throw h.bad("the image data are cut short");
  }
  std::vector<bool> cells(kCols * kRows);
  for (int r = 0; r < kRows; ++r)
    for (int col = 0; col < kCols; ++col) {
      const unsigned char byte =
          bits[static_cast<std::size_t>(r) * kRowBytes + static_cast<std::size_t>(col / 8)];
      cells[static_cast<std::size_t>(r * kCols + col)] = (byte >> (7 - col % 8)) & 1;
    }
  return from_cells(std::move(cells));
}

LandMask LandMask::from_cells(std::vector<bool> cells) {
  if (cells.size() != static_cast<std::size_t>(kCols * kRows))
    throw std::invalid_argument("a land mask has 64800 cells");
  LandMask m;
  m.cells_ = std::move(cells);
  return m;
}

int mask_row(int lat) {
  int r = (9000 - lat) / 100;  // lat <= 9000, so the division does not cross zero
  if (lat > 9000) r = 0;
  return r < 0 ? 0 : (r > 179 ? 179 : r);
}

int mask_col(int lon) {
  int c = lon + 18000 >= 0 ? (lon + 18000) / 100 : 0;
  return c > 359 ? 359 : c;
}

bool LandMask::land_at(int lat, int lon) const { return land(mask_row(lat), mask_col(lon)); }

int LandMask::land_count() const {
  int n = 0;
  for (bool b : cells_) n += b;
  return n;
}

std::string default_mask_path() {
  // An installed program finds the mask installed beside it, wherever its prefix lies (cmake
  // --install --prefix P, a package's staging folder); the build tree's programs and a program
  // of one's own find it at the path compiled in.
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof exe) {
    namespace fs = std::filesystem;
    const fs::path p = (fs::path(std::string(exe, static_cast<std::size_t>(n))).parent_path() /
                        EQMAP_LANDMASK_FROM_BIN)
                           .lexically_normal();
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return p.string();
  }
  return EQMAP_LANDMASK_PATH;
}

}  // namespace eqmap
