#pragma once
// The map writer: appends one gridded map to the map file and, in a run of a single task slot,
// lists it box by box in grid.txt and as row (zonal) means in zonal.txt.
//
// The map is IM x JM single-precision reals, the value of column I, row J (1-based) at
// element (J - 1) * IM + I - 1: columns run west to east from OFFIB column widths east of the
// date line, rows south to north.
//
// out_data gets one record per call: the 80 title bytes then the IM*JM reals, little-endian.
// When ntask is 1 the listings get, after their header lines (grid.txt: title, column header;
// zonal.txt: title, "latitude", "Zonal Mean", "lat  skip"), per row J the IM lines
// "(2i4,2f8.2,f14.4)" of I, J, lon(I), lat(J), value, and then the row's zonal line
// "<lat> <mean>" (or "<lat> * " when no box of the row is defined). A box is defined when its
// value differs from bad (a NaN is defined). Box centres (mapout/centres.h):
//   lon(I) = (360 / IM) * (I - 0.5 + OFFIB) - 180, not wrapped;
//   lat(J) = (J - 0.5 + d) * h - 90 clipped to [-90, 90], h = 180 / DIVJB, d = (DIVJB - JM) / 2.
// When ntask is not 1 the listings are not touched.
//
// REQUIRES: the files that are written are open (out_data always, grid and zonal when ntask
// is 1); title is 80 characters (a shorter one is blank-padded, a longer one cut);
// array.size() >= IM * JM. A failed write stops the run with an output error naming the file.
// A run of listings takes the pieces of the grid listing being formatted (a quarter of a MiB
// each) and the rows' zonal sums.

#include <span>
#include <string>
#include <string_view>

#include "common/recfile.h"
#include "eqmap/sink.h"
#include "mapout/textfile.h"

namespace eqmap {

// The three output files of a run: out_data (map records) and, in a run of one slot, the listings.
//
// A run's files replace the earlier ones all together, and only when the run has written them
// whole: create() makes them under temporary names beside their final ones, and commit()
// forces them to the disk, renames them over the earlier files (the listings first, out_data
// last) and syncs the directory. A MapFiles that goes without commit() (a failed write, any
// stop) removes its temporary files and leaves the earlier files as they were. The renames
// are three steps: a process killed between them keeps the new listings beside the earlier
// out_data (each file whole).
struct MapFiles {
  RecWriter out_data{"out_data"};
  TextFile grid{"grid.txt"};
  TextFile zonal{"zonal.txt"};

  // Creates out_data and, when listings, grid.txt and zonal.txt, in dir ("" for the current
  // directory), under temporary names. An output error naming the file when one cannot be made.
  void create(const std::string& dir, bool listings);
  // Puts the files that create() made in place (see above): finish() then replace(). An output
  // error naming the file when one cannot be written out; the earlier files are then left as
  // they were.
  void commit();
  // Writes out every file and forces it to the disk, under its temporary name; with threads,
  // the three at once.
  void finish(Threads* threads = nullptr);
  // Renames the finished files over the earlier ones, the listings first, and syncs the
  // directory.
  void replace();
};

// With workers, the grid listing is formatted on them, in pieces of rows written each at its
// place in the file; the same bytes.
void swrite(MapFiles& files, std::string_view title, std::span<const float> array, int IM, int JM,
            float bad, int ntask, float DIVJB, float OFFIB, Threads* workers = nullptr);

}  // namespace eqmap
