#include "netcdf/classic.h"

#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace eqmap {
namespace {

constexpr std::uint32_t kDimensionTag = 0x0a, kVariableTag = 0x0b, kAttributeTag = 0x0c;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

struct Closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Bytes of a value of nc_type t (1 NC_BYTE ... 11 NC_UINT64), or 0 for no such type.
std::uint64_t type_size(std::uint32_t t) {
  switch (t) {
    case 1:
    case 2:
    case 7: return 1;
    case 3:
    case 8: return 2;
    case 4:
    case 5:
    case 9: return 4;
    case 6:
    case 10:
    case 11: return 8;
    default: return 0;
  }
}

std::uint64_t padded(std::uint64_t n) { return n > kMax - 3 ? kMax : (n + 3) / 4 * 4; }

// a * b, or nothing when it overflows.
std::optional<std::uint64_t> times(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMax / a) return std::nullopt;
  return a * b;
}

// The header's fields in order; a read past the end of the file, or a skip past it, sets
// `ended` and reads zeros from then on.
class Cursor {
 public:
  Cursor(std::FILE* f, std::uint64_t size, int version)
      : f_(f), size_(size), wide_(version == 5), offset8_(version != 1) {}
  bool ended() const { return ended_; }
  std::uint64_t at() const { return at_; }
  std::uint64_t bytes(int n) {
    unsigned char b[8] = {};
    if (ended_ || size_ - at_ < static_cast<std::uint64_t>(n) ||
        std::fread(b, 1, static_cast<std::size_t>(n), f_) != static_cast<std::size_t>(n)) {
      ended_ = true;
      return 0;
    }
    at_ += static_cast<std::uint64_t>(n);
    std::uint64_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | b[k];
    return v;
  }
  std::uint32_t u32() { return static_cast<std::uint32_t>(bytes(4)); }
  std::uint64_t count() { return bytes(wide_ ? 8 : 4); }  // NON_NEG
  std::uint64_t offset() { return bytes(offset8_ ? 8 : 4); }
  void skip(std::uint64_t n) {
    if (ended_ || n > size_ - at_ || std::fseek(f_, static_cast<long>(at_ + n), SEEK_SET) != 0) {
      ended_ = true;
      return;
    }
    at_ += n;
  }
  void name() { skip(padded(count())); }
  bool wide() const { return wide_; }

 private:
  std::FILE* f_;
  std::uint64_t size_, at_ = 4;
  bool wide_, offset8_, ended_ = false;
};

// A list's tag and count: true and the count for the tag wanted, true and 0 for an absent
// list (both zero), false for anything else.
bool list_head(Cursor& c, std::uint32_t tag, std::uint64_t& n) {
  const std::uint32_t t = c.u32();
  n = c.count();
  return t == tag || (t == 0 && n == 0);
}

// An attribute list; false when a type is no type.
bool attributes(Cursor& c, std::string& why) {
  std::uint64_t n = 0;
  if (!list_head(c, kAttributeTag, n)) {
    why = "an attribute list without its tag";
    return c.ended();
  }
  for (std::uint64_t k = 0; k < n && !c.ended(); ++k) {
    c.name();
    const std::uint32_t type = c.u32();
    const std::uint64_t len = c.count();
    if (c.ended()) break;
    if (type_size(type) == 0) {
      why = "an attribute of type " + std::to_string(type) + ", which is no type";
      return false;
    }
    const auto bytes = times(len, type_size(type));
    c.skip(bytes ? padded(*bytes) : kMax);
  }
  return true;
}

}  // namespace

ClassicHeader read_classic_header(const std::string& path) {
  ClassicHeader h;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return h;
  std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
  if (!f) return h;
  unsigned char magic[4];
  if (std::fread(magic, 1, 4, f.get()) != 4 || magic[0] != 'C' || magic[1] != 'D' ||
      magic[2] != 'F' || (magic[3] != 1 && magic[3] != 2 && magic[3] != 5))
    return h;
  h.file_bytes = static_cast<std::uint64_t>(st.st_size);
  Cursor c(f.get(), h.file_bytes, magic[3]);
  auto damaged = [&](std::string why) {
    if (c.ended()) {
      h.kind = ClassicHeader::kCutShort;
      h.why = "at byte " + std::to_string(h.file_bytes);
    } else {
      h.kind = ClassicHeader::kDamaged;
      h.why = std::move(why) + " at byte " + std::to_string(c.at());
    }
    return h;
  };

  const std::uint64_t numrecs = c.count();
  h.streaming = numrecs == (c.wide() ? kMax : 0xffffffffu);
  std::uint64_t n = 0;
  if (!list_head(c, kDimensionTag, n)) return damaged("a dimension list without its tag");
  std::vector<std::uint64_t> dims;
  int record_dim = -1;
  for (std::uint64_t k = 0; k < n && !c.ended(); ++k) {
    c.name();
    const std::uint64_t len = c.count();
    if (len == 0 && record_dim < 0) record_dim = static_cast<int>(dims.size());
    dims.push_back(len);
  }
  std::string why;
  if (!attributes(c, why)) return damaged(why);
  if (!list_head(c, kVariableTag, n)) return damaged("a variable list without its tag");

  struct Var {
    std::uint64_t begin, one;  // offset; bytes of its values (of one record, for a record one)
    bool record;
  };
  std::vector<Var> vars;
  std::uint64_t record_bytes = 0;  // one record of every record variable together
  int record_vars = 0;
  for (std::uint64_t k = 0; k < n && !c.ended(); ++k) {
    c.name();
    const std::uint64_t ndims = c.count();
    Var v{0, 1, false};
    for (std::uint64_t d = 0; d < ndims && !c.ended(); ++d) {
      const std::uint64_t id = c.count();
      if (c.ended()) break;
      if (id >= dims.size())
        return damaged("a variable of dimension number " + std::to_string(id) + ", of " +
                       std::to_string(dims.size()));
      if (d == 0 && static_cast<int>(id) == record_dim) {
        v.record = true;
        continue;
      }
      const auto p = times(v.one, dims[id]);
      if (!p) return damaged("a variable of more values than can be counted");
      v.one = *p;
    }
    if (!attributes(c, why)) return damaged(why);
    const std::uint32_t type = c.u32();
    c.count();  // vsize, which the sizes above give (and which a large variable cannot hold)
    v.begin = c.offset();
    if (c.ended()) break;
    if (type_size(type) == 0)
      return damaged("a variable of type " + std::to_string(type) + ", which is no type");
    const auto bytes = times(v.one, type_size(type));
    if (!bytes) return damaged("a variable of more bytes than can be counted");
    v.one = *bytes;
    if (v.record) {
      ++record_vars;
      const std::uint64_t p = padded(v.one);
      record_bytes = record_bytes > kMax - p ? kMax : record_bytes + p;
    }
    vars.push_back(v);
  }
  if (c.ended()) return damaged("");
  // One record variable alone has its records one after another, without padding.
  if (record_vars == 1)
    for (const Var& v : vars)
      if (v.record) record_bytes = v.one;

  h.kind = ClassicHeader::kRead;
  for (const Var& v : vars) {
    std::uint64_t end = v.begin;
    if (v.record) {
      if (h.streaming || numrecs == 0) continue;
      const auto before = times(numrecs - 1, record_bytes);
      end = before && *before <= kMax - end ? end + *before : kMax;
    }
    end = end > kMax - v.one ? kMax : end + v.one;
    if (end > h.data_end) h.data_end = end;
  }
  return h;
}

}  // namespace eqmap
