#pragma once
// The state of one run of the map job, shared by its four phases: start-up, the task list,
// the subbox pass and the per-task output. Everything is created in start-up (the subbox maps
// once the task list is known) and lives to the end of the run.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/freeform.h"
#include "common/recfile.h"
#include "seriesio/sread.h"

namespace eqmap {

// One map to make. task: statistic (1 Anoml, 2 Trend, 3 StDev, 4 BrkTr; 0 = second map of a
// BrkTr). type: period index 1..20 once decoded (the code as read is kept in code). iyr1, iyr2:
// first and last year; iy1b, iy2b: base years (Anoml) or the percentage and a year.
// lenavg: months per period; lmin: least present months for a period mean; km: months between
// period starts; navg: periods in the span; m1: axis index of period 1; m1b, navgb: the same
// for the base periods; mnyrsg: percentage of periods required; miny1g: period index of the
// latest start (Trend) or of the last period before the break (BrkTr).
// Results of the pass: tmin, tmax, tsum, kount of the values stored in the slot's map.
struct TaskSlot {
  int task = 0, type = 0, iyr1 = 0, iyr2 = 0, iy1b = 0, iy2b = 0;
  int code = 0;
  int lenavg = 0, lmin = 0, km = 0, navg = 0, mnyrsg = 0;
  std::int64_t m1 = 0, m1b = 0, navgb = 0, miny1g = 0;
  float tmin = 0, tmax = 0, tsum = 0;
  int kount = 0;
};

struct Run {
  Run(std::istream& in_, std::ostream& out_, std::ostream& err_, std::string dir_)
      : in(in_), out(out_), err(err_), dir(std::move(dir_)), reader(in_) {}

  std::string path(const char* file) const { return dir.empty() ? file : dir + "/" + file; }

  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  std::string dir;  // directory of the data and output files
  FreeReader reader;

  RecReader lnd{"TS_DATA"};
  RecReader ocn{"SST_DATA"};

  // Settings.
  float rlnd = 0, offset = 0, dlat = 0;
  int IM = 0, JM = 0;
  int series = 0, ipol = 0, iyrlast = 0;
  std::int64_t nstep = 0;
  float dpolar = 0;

  // Headers and what follows from them.
  HeaderRecord hl{}, ho{};
  bool ocean = false;         // the ocean file is read and used: rland < bad
  bool land_ignored = false;  // rlnd < 0
  float bad = 0, rtitle = 0, rland = 0, Rintrp = 0;
  int iyrbeg = 0, m1lnd = 0, m1ocn = 0, ntot = 0, maxtask = 0, iyrend = 0;
  int nlnd = 0, nocn = 0;

  // Work storage.
  std::vector<float> tin, tino, tav, tavo;
  std::vector<TaskSlot> slots;  // slots[0] is slot 1
  int ntask = 0;
  std::vector<float> tout;      // 8000 per slot, subbox order, slot after slot
  std::vector<float> tgcm;      // IM x JM when the grid is one the regridding takes
};

// The phases, in order.
void startup(Run& r);
void tasks(Run& r);
void create_maps(Run& r);  // the subbox maps of the ntask slots, all bad; before the pass
void pass(Run& r);
void output(Run& r);

// Runs the whole job with the given streams and directory; returns the exit status.
int run_job(std::istream& in, std::ostream& out, std::ostream& err, const std::string& dir);

}  // namespace eqmap
