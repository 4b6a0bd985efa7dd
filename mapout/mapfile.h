#pragma once
// Reading the map file out_data back: one record per map, each of L = 80 + 4·IM·JM data bytes
// between two 4-byte little-endian counts that both hold L (the layout swrite writes): the
// 80 title bytes, then the IM·JM reals, little-endian, row 1 (southernmost) first, columns
// west to east within a row. The file has no header and no trailer.
//
// The whole framing is checked when the file is opened, before any map is read or any storage
// is sized from it: every leading and trailing count must equal L, and the file must end
// exactly after a record. So a truncated file, a record of another length (a map of another
// grid) and stray bytes at the end are all refused, with an input error (a Stop, status
// kInputError) that names the file and the record, counted from 1:
//   "out_data: record 1: 10448 data bytes, not the 80 + 4*144*72 = 41552 of a 144 x 72 map
//    (the record holds 2592 values)"
//   "out_data: record 2: the file ends inside the record (10000 of its 41560 bytes are there)"
// A damaged file never makes the reader allocate more than one record of the expected length.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace eqmap {

// One map: its 80-character title (blanks kept) and its IM·JM values, element (J - 1)·IM + I - 1
// for column I, row J.
struct MapRecord {
  std::string title;
  std::vector<float> values;
};

class MapFile {
 public:
  // Over a file: opens path and checks its framing (name: the name shown in messages). An input
  // error when it cannot be opened, is a directory, or its framing is wrong, and when IM or JM
  // lie outside the grids the regridding makes (1..720, 1..361).
  static MapFile open(const std::string& path, const std::string& name, int IM, int JM);
  // Over bytes held by the caller, which must outlive the MapFile; the same checks.
  static MapFile over(std::span<const unsigned char> bytes, const std::string& name, int IM,
                      int JM);

  MapFile(MapFile&& o) noexcept;
  MapFile& operator=(MapFile&&) = delete;
  MapFile(const MapFile&) = delete;
  ~MapFile();

  // Number of map records.
  long records() const { return nrec_; }
  int IM() const { return im_; }
  int JM() const { return jm_; }
  // Data bytes of each record, L.
  std::size_t record_length() const { return len_; }
  const std::string& name() const { return name_; }

  // Reads record k (1..records()) into r, reusing its storage. Checks the record's counts again
  // (the file may have changed since it was opened): an input error naming the record.
  void read(long k, MapRecord& r) const;
  // The title of record k alone (80 characters), with the same checks.
  std::string title(long k) const;

 private:
  MapFile(std::string name, int IM, int JM);
  void check_framing(std::uint64_t size);
  // Record k's counts and title (whole: and its values) into buf_, checked.
  void fetch_record(long k, bool whole) const;
  // Reads n bytes at offset into p; false when fewer are there.
  bool fetch(std::uint64_t offset, unsigned char* p, std::size_t n) const;
  [[noreturn]] void fail(long rec, const std::string& why) const;

  std::string name_;
  int im_ = 0, jm_ = 0;
  std::size_t len_ = 0;
  long nrec_ = 0;
  std::FILE* f_ = nullptr;
  std::span<const unsigned char> bytes_;
  mutable std::vector<unsigned char> buf_;
};

}  // namespace eqmap
