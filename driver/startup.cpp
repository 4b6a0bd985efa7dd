// Start-up: the settings record, both headers, land and ocean use, the common monthly axis
// and the work storage.

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "common/fixfmt.h"
#include "common/stop.h"
#include "driver/tables.h"
#include "grid/get_ij.h"
#include "driver/run.h"

namespace eqmap {
namespace {

// Longest common monthly axis accepted (5000 years).
constexpr std::int64_t kMaxAxis = 60000;

void line(Run& r, std::string_view s) { r.out << s << '\n'; }
void line(Run& r, const FreeLine& l) { r.out << l.view() << '\n'; }

struct Field {
  const char* name;
  bool real;
};

constexpr Field kSettings[11] = {
    {"task", false}, {"type", false},  {"year1", false}, {"year2", false},
    {"year1b", false}, {"year2b", false}, {"rlnd", true},  {"IM", false},
    {"JM", false},   {"offset", true}, {"dlat", true}};

struct SettingsRecord {
  std::int32_t i[11];
  float f[11];
};

void read_settings(Run& r, SettingsRecord& s) {
  for (int k = 0; k < 11; ++k) {
    auto item = r.reader.next();
    if (!item)
      input_error("standard input: end of input inside the settings record (" +
                  std::to_string(k) + " of 11 values read)");
    bool ok = kSettings[k].real ? parse_real(*item, s.f[k]) : parse_int(*item, s.i[k]);
    if (!ok)
      input_error("standard input, line " + std::to_string(r.reader.line()) + ": settings value " +
                  std::to_string(k + 1) + " (" + kSettings[k].name + "): '" + std::string(*item) +
                  "' is not " + (kSettings[k].real ? "a real number" : "an integer"));
  }
  r.reader.end_read();
}

std::string header_where(const RecReader& f) { return f.name() + ": record 1 (header): "; }

void open_and_read_header(Run& r, RecReader& f, HeaderRecord& h) {
  if (!f.open(r.path(f.name().c_str())))
    input_error(f.name() + ": cannot open the file: " + std::strerror(errno));
  read_header(f, h);
}

// Header counts and years the axis can be built from, checked before anything is sized.
void check_header(const RecReader& f, const HeaderRecord& h) {
  if (h.info[3] < 0 || h.info[3] > kMaxAxis)
    input_error(header_where(f) + "month count " + std::to_string(h.info[3]) +
                " is outside 0 to " + std::to_string(kMaxAxis));
  if (h.info[5] < 0 || h.info[5] > 9999)
    input_error(header_where(f) + "first year " + std::to_string(h.info[5]) +
                " is outside 0 to 9999");
}

}  // namespace

void startup(Run& r) {
  int index = 0;
  get_ij(0, 0, 1, index);

  SettingsRecord s{};
  read_settings(r, s);
  r.rlnd = s.f[6];
  r.IM = s.i[7];
  r.JM = s.i[8];
  r.offset = s.f[9];
  r.dlat = s.f[10];

  // Series mode.
  TaskSlot first;
  first.task = s.i[0];
  first.type = s.i[1];
  first.iyr1 = s.i[2];
  first.iyr2 = s.i[3];
  first.iy1b = s.i[4];
  first.iy2b = s.i[5];
  if (s.i[0] < 1) {
    r.series = 1;
    r.nstep = -static_cast<std::int64_t>(s.i[0]);
    first.task = 1;
    r.iyrlast = s.i[3];
    first.iyr2 = s.i[2];
  }

  // Polar averaging.
  r.ipol = 0;
  if (r.dlat < 0) {
    r.dlat = -r.dlat;
    r.ipol = 1;
  }
  line(r, FreeLine().add("gridding: 8000 subboxes->").add(r.IM).add("x").add(r.JM).add(tpol(r.ipol + 1)));

  // Polar rows.
  double jm = r.JM;
  r.dpolar = static_cast<float>((180.0 - (jm - 2.0) * static_cast<double>(r.dlat)) * 0.5);
  if (r.dpolar <= 0) {
    line(r, FreeLine().add("latitude belt width (degrees) is too big:").add(r.dlat));
    line(r, FreeLine().add("the last parameter has to be < ").add(180.0f / static_cast<float>(jm - 2.0)));
    stop(kRefused, "");
  }
  double dl = r.dlat;
  if (dl > 180.0 / (jm - 1.5) || dl < 180.0 / (jm + 2.0)) {
    line(r, "");
    line(r, "**************************************************");
    line(r, "*      WARNING : unusual grid dimensions:        *");
    line(r, FreeLine().add("* latitude with of polar boxes:").add(r.dpolar).add(" degrees *"));
    line(r, FreeLine().add("* latitude with of other boxes:").add(r.dlat).add(" degrees *"));
    line(r, "**************************************************");
    line(r, "");
  }
  // The regridding needs a finite number of rows from pole to pole, and a grid offset that
  // keeps column 1 within a turn of the date line.
  if (!std::isfinite(180.0f / r.dlat)) {
    char v[24];
    stop("LATITUDE BELT WIDTH GIVES NO ROWS: " + std::string(v, put_real(v, r.dlat)));
  }
  if (r.IM >= 1 && r.IM <= 720 && !(r.offset >= -r.IM && r.offset <= r.IM)) {
    char v[24];
    stop("OFFSET OUTSIDE -IM TO IM: " + std::string(v, put_real(v, r.offset)));
  }

  // Land header and the title number.
  open_and_read_header(r, r.lnd, r.hl);
  r.bad = static_cast<float>(r.hl.info[6]);
  std::string_view cols(r.hl.title + 32, 4);
  std::int32_t number = 0;
  if (!parse_int(first_item(cols), number))
    input_error(header_where(r.lnd) + "title columns 33-36 '" + std::string(cols) +
                "' hold no integer");
  r.rtitle = static_cast<float>(number);

  // Land and ocean use.
  r.rland = std::trunc(r.rlnd);
  r.Rintrp = r.rlnd - r.rland;
  if (r.rlnd > r.rtitle) r.rland = r.bad;
  r.land_ignored = r.rlnd < 0;
  if (r.land_ignored) r.rland = -r.bad;
  line(r, FreeLine().add("rlnd,rland,Rintrp,bad").add(r.rlnd).add(r.rland).add(r.Rintrp).add(r.bad));

  // The blending decides land and ocean use by comparing distances with the missing value:
  // that needs a flag that is not 0 and lies above the distances in use. rland equals the flag
  // only when the title number has the ocean ignored; a whole part of rlnd equal to the flag
  // would have it ignored silently.
  if (r.bad == 0) stop("MISSING DATA FLAG 0 CANNOT BE USED (TS_DATA)");
  if (r.rland > r.bad || (r.rland == r.bad && !(r.rlnd > r.rtitle))) {
    char v[24];
    stop("MISSING DATA FLAG " + std::to_string(r.hl.info[6]) + " (TS_DATA) IS NOT ABOVE RLAND " +
         std::string(v, put_real(v, r.rland)));
  }
  r.ocean = r.rland < r.bad;

  if (r.rland == r.bad) line(r, "OCEAN DATA ARE IGNORED");
  if (r.land_ignored) line(r, "LAND DATA ARE IGNORED");

  // Ocean header.
  r.ho.info = r.hl.info;
  if (r.ocean) open_and_read_header(r, r.ocn, r.ho);
  r.nlnd = r.hl.info[0];
  r.nocn = r.ho.info[0];

  line(r, "data type and source:");
  line(r, std::string_view(r.hl.title, 80));
  if (r.ocean) line(r, std::string_view(r.ho.title, 80));
  line(r, FreeLine().add("missing data flag:").add(r.hl.info[6]));

  if (r.hl.info[2] != 6) stop("DATA ARE NOT MONTHLY MEANS");

  // Time axis.
  check_header(r.lnd, r.hl);
  if (r.ocean) check_header(r.ocn, r.ho);
  std::int64_t iyrbeg = std::min(r.hl.info[5], r.ho.info[5]);
  std::int64_t m1lnd = (r.hl.info[5] - iyrbeg) * 12 + 1;
  std::int64_t m1ocn = (r.ho.info[5] - iyrbeg) * 12 + 1;
  std::int64_t ntot = std::max(m1lnd + r.hl.info[3] - 1, m1ocn + r.ho.info[3] - 1);
  if (ntot > kMaxAxis)
    input_error("TS_DATA, SST_DATA: the common monthly axis of " + std::to_string(ntot) +
                " months from " + std::to_string(iyrbeg) + " is longer than " +
                std::to_string(kMaxAxis) + " months");
  r.iyrbeg = static_cast<int>(iyrbeg);
  r.m1lnd = static_cast<int>(m1lnd);
  r.m1ocn = static_cast<int>(m1ocn);
  r.ntot = static_cast<int>(ntot);
  r.maxtask = std::max(r.ntot, 12);
  r.iyrend = r.iyrbeg - 1 + r.ntot / 12;

  // Work storage. The period means of a task never outnumber the months of the axis; the
  // base means of an anomaly are at most one per year, and a few more at its ends.
  std::size_t nser = static_cast<std::size_t>(r.ntot);
  std::size_t nmeans = static_cast<std::size_t>(r.maxtask) + 16;
  r.tin.assign(std::max<std::size_t>(nser, 1), r.bad);
  r.tino.assign(std::max<std::size_t>(nser, 1), r.bad);
  r.tav.assign(nmeans, r.bad);
  r.tavo.assign(nmeans, r.bad);
  r.lnd.reserve(32 + 4 * static_cast<std::size_t>(r.hl.info[3]));
  if (r.ocean) r.ocn.reserve(32 + 4 * static_cast<std::size_t>(r.ho.info[3]));
  r.slots.assign(static_cast<std::size_t>(r.maxtask), TaskSlot{});
  if (r.IM >= 1 && r.IM <= 720 && r.JM >= 1 && r.JM <= 361)
    r.tgcm.assign(static_cast<std::size_t>(r.IM) * static_cast<std::size_t>(r.JM), r.bad);

  first.code = first.type;
  r.slots[0] = first;
}

}  // namespace eqmap
