/*
 * Reads maps back from framed records, either through a FILE handle or from a span of bytes the
 * caller holds. The two factories build the object for one grid, which fixes the record length,
 * and then walk the framing to count the records. Reading a title or a whole map loads that record
 * into one shared buffer and checks its counts again before anything is copied out. That buffer
 * and the file position change even in const methods, so one object must not be read from two
 * threads at once.
 */
#include "mapout/mapfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/recfile.h"
#include "common/stop.h"
#include "common/vocab.h"

namespace eqmap {
namespace {

constexpr std::size_t kTitleLen = 80;

std::string num(std::uint64_t v) { return std::to_string(v); }

}  // namespace

MapFile::MapFile(std::string name, int IM, int JM) : name_(std::move(name)), im_(IM), jm_(JM) {
  if (IM < 1 || IM > kMaxIm || JM < 1 || JM > kMaxJm)
    input_error(name_ + ": a map of " + std::to_string(IM) + " x " + std::to_string(JM) +
                " boxes cannot be read (the grid must lie within 1 x 1 to " +
                std::to_string(kMaxIm) + " x " + std::to_string(kMaxJm) + ")");
  // The limits above keep this small: the largest grid, 720 x 361, gives 80 + 4*259920 = 1039760
  // bytes, which also fits the signed 32-bit counts of the framing.
  len_ = kTitleLen + 4 * static_cast<std::size_t>(IM) * static_cast<std::size_t>(JM);
}

// The handle is taken out of the source, so that only one of the two destructors closes it.
MapFile::MapFile(MapFile&& o) noexcept
    : name_(std::move(o.name_)),
      im_(o.im_),
      jm_(o.jm_),
      len_(o.len_),
      nrec_(o.nrec_),
      f_(std::exchange(o.f_, nullptr)),
      bytes_(o.bytes_),
      buf_(std::move(o.buf_)) {}

MapFile::~MapFile() {
  if (f_) std::fclose(f_);
}

MapFile MapFile::open(const std::string& path, const std::string& name, int IM, int JM) {
  MapFile m(name, IM, JM);
  std::error_code ec;
  // Tested first because fopen can succeed on a directory when only reading is asked for. With ec
  // a missing path yields false instead of an exception, and is then reported by the fopen below.
  if (std::filesystem::is_directory(path, ec))
    input_error(name + ": is a directory, not a map file");
  // From here m owns the handle, so an input error thrown by a later check still closes the file.
  m.f_ = std::fopen(path.c_str(), "rb");
  if (!m.f_) input_error(name + ": cannot open the file: " + std::strerror(errno));
  if (std::fseek(m.f_, 0, SEEK_END) != 0) input_error(name + ": cannot seek in the file");
  const long size = std::ftell(m.f_);
  if (size < 0) input_error(name + ": cannot tell the size of the file");
  m.check_framing(static_cast<std::uint64_t>(size));
  return m;
}

MapFile MapFile::over(std::span<const unsigned char> bytes, const std::string& name, int IM,
                      int JM) {
  MapFile m(name, IM, JM);
  m.bytes_ = bytes;
  m.check_framing(bytes.size());
  return m;
}

void MapFile::fail(long rec, const std::string& why) const {
  input_error(name_ + ": record " + std::to_string(rec) + ": " + why);
}

bool MapFile::fetch(std::uint64_t offset, unsigned char* p, std::size_t n) const {
  if (!f_) {
    // Compared by subtraction, since offset + n could wrap around.
    if (offset > bytes_.size() || bytes_.size() - offset < n) return false;
    if (n) std::memcpy(p, bytes_.data() + offset, n);
    return true;
  }
  if (std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(p, 1, n, f_) == n;
}

// Walks the counts only: record k's leading count lies at (k - 1)·(L + 8), its trailing count
// L + 4 bytes further on.
void MapFile::check_framing(std::uint64_t size) {
  const std::uint64_t step = len_ + 8;
  std::uint64_t at = 0;
  long rec = 0;
  // An empty file never enters the loop and is accepted with no records.
  while (at < size) {
    ++rec;
    unsigned char c[4];
    if (size - at < 4 || !fetch(at, c, 4))
      fail(rec,
           "the file ends inside the record's leading count (" + num(size - at) + " of 4 bytes)");
    const std::int32_t lead = get_i32(c);
    if (lead < 0) fail(rec, "negative record length " + std::to_string(lead));
    // The cast keeps the value, as negative counts were refused just above.
    if (static_cast<std::uint64_t>(lead) != len_) {
      std::string why = std::to_string(lead) + " data bytes, not the 80 + 4*" +
                        std::to_string(im_) + "*" + std::to_string(jm_) + " = " + num(len_) +
                        " of a " + std::to_string(im_) + " x " + std::to_string(jm_) + " map";
      if (lead >= 80 && (lead - 80) % 4 == 0)
        why += " (the record holds " + std::to_string((lead - 80) / 4) + " values)";
      fail(rec, why);
    }
    // Checked before the trailing count is fetched, so that a cut file is reported with the number
    // of bytes left.
    if (size - at < step)
      fail(rec, "the file ends inside the record (" + num(size - at) + " of its " + num(step) +
                    " bytes are there)");
    if (!fetch(at + 4 + len_, c, 4)) fail(rec, "cannot read the record's trailing count");
    const std::int32_t tail = get_i32(c);
    if (tail != lead)
      fail(rec, "trailing count " + std::to_string(tail) + " differs from the leading count " +
                    std::to_string(lead));
    at += step;
  }
  nrec_ = rec;
}

void MapFile::fetch_record(long k, bool whole) const {
  if (k < 1 || k > nrec_)
    input_error(name_ + ": no record " + std::to_string(k) + " (the file holds " +
                std::to_string(nrec_) + ")");
  const std::size_t step = len_ + 8;
  const std::uint64_t at = static_cast<std::uint64_t>(k - 1) * step;
  buf_.resize(step);
  // For a title alone the values are skipped: with a 4 x 3 map, bytes 0 to 83 and 132 to 135 are
  // read, and the 48 between them in buf_ may be left from an earlier record.
  bool ok = whole ? fetch(at, buf_.data(), step)
                  : fetch(at, buf_.data(), 4 + kTitleLen) &&
                        fetch(at + 4 + len_, buf_.data() + 4 + len_, 4);
  if (!ok) fail(k, "the file ends inside the record (was it changed while it was read?)");
  const std::int32_t lead = get_i32(buf_.data());
  const std::int32_t tail = get_i32(buf_.data() + 4 + len_);
  // A negative count becomes a huge unsigned number here, so it fails the comparison too.
  if (static_cast<std::uint64_t>(lead) != len_ || tail != lead)
    fail(k, "its counts " + std::to_string(lead) + ", " + std::to_string(tail) + " are not " +
                num(len_) + " (was the file changed while it was read?)");
}

std::string MapFile::title(long k) const {
  fetch_record(k, false);
  return std::string(reinterpret_cast<const char*>(buf_.data() + 4), kTitleLen);
}

void MapFile::read(long k, MapRecord& r) const {
  fetch_record(k, true);
  r.title.assign(reinterpret_cast<const char*>(buf_.data() + 4), kTitleLen);
  const std::size_t n = static_cast<std::size_t>(im_) * static_cast<std::size_t>(jm_);
  r.values.resize(n);
  get_f32s(buf_.data() + 4 + kTitleLen, n, r.values.data());
}

}  // namespace eqmap
