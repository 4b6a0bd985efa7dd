/*
 * Fills the 80 columns of a map title by overlaying fields on a template: the task's text first,
 * then the period's label, then the years at fixed columns, so a later write replaces an earlier
 * one. The second map of a broken trend instead overwrites just the years in the title already in
 * the buffer.
 */
#include "job/title.h"

#include <cstring>

#include "common/fixfmt.h"
#include "job/tables.h"

namespace eqmap {
namespace {

// Writes into columns from..to (1-based) of title.
void cols(char* title, int from, std::string_view s) {
  std::memcpy(title + from - 1, s.data(), s.size());
}
void i4(char* title, int from, std::int64_t v) { put_i(title + from - 1, v, 4); }

}  // namespace

void build_title(char* title, const TaskSlot& s, const TaskSlot* prev, bool land_ignored,
                 bool ocean_ignored) {
  if (s.task == kSecondMap) {
    i4(title, 13, static_cast<std::int64_t>(prev->iy2b) + 1);
    cols(title, 18, "->");
    i4(title, 20, prev->iyr2);
    return;
  }
  cols(title, 1, titout(s.task));
  if (land_ignored) cols(title, 31, " Tocn");
  if (ocean_ignored) cols(title, 31, "Tsurf");
  cols(title, 1, per(s.type));
  if (s.type <= 12 && s.lenavg > 1) {
    // A run past December wraps: November (11) with 3 months gives 13, then 1, so Nov-Jan.
    int e = s.type + s.lenavg - 1;
    if (e > 12) e -= 12;
    cols(title, 1, "    ");
    cols(title, 5, mnth3(s.type));
    cols(title, 8, "-");
    cols(title, 9, mnth3(e));
  }
  bool span = s.iyr2 > s.iyr1;
  if (s.task != kTrend) i4(title, 13, s.iyr1);
  if (s.task == kTrend) {
    i4(title, 54, s.iyr1);
    cols(title, 58, "-");
    i4(title, 59, s.iyr2);
  }
  if (s.task == kAnoml && span) {
    cols(title, 17, "-");
    i4(title, 18, s.iyr2);
  }
  if (s.task >= kStDev && span) {
    cols(title, 17, "->");
    i4(title, 19, s.iyr2);
  }
  // Replaces the iyr2 written just above, since this first map ends at the break.
  if (s.task == kBrkTr && span) i4(title, 19, s.iy2b);
  if (s.task == kAnoml) {
    i4(title, 58, s.iy1b);
    cols(title, 62, "-");
    i4(title, 63, s.iy2b);
  }
}

}  // namespace eqmap
