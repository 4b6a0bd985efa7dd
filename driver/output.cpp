// The per-task output: the regridding set up once, then per slot its title, its two report
// lines, its regridded map and its record in out_data (and the listings of a one-slot run).

#include <cstring>
#include <ostream>

#include "common/fixfmt.h"
#include "common/stop.h"
#include "driver/run.h"
#include "driver/title.h"
#include "grid/eantrp.h"
#include "mapout/swrite.h"

namespace eqmap {

void output(Run& r) {
  float divjb = 180.0f / r.dlat;
  eantrp0(r.IM, r.JM, r.offset, divjb, r.bad, r.err);

  // The output files are written under temporary names and replace an earlier run's files only
  // at the end, all together; a run that stops before leaves those as they were.
  MapFiles files;
  files.create(r.dir, r.ntask == 1);

  std::vector<float> wta(8000);
  char title[80];
  std::memset(title, ' ', sizeof title);
  const bool ocean_ignored = r.rland == r.bad;
  int ntask = r.ntask;
  for (int k = 0; k < ntask; ++k) {
    const TaskSlot& s = r.slots[static_cast<std::size_t>(k)];
    build_title(title, s, k > 0 ? &r.slots[static_cast<std::size_t>(k - 1)] : nullptr,
                r.land_ignored, ocean_ignored);
    float mean = r.bad;
    if (r.series == 1 && s.kount == 0) break;
    if (s.kount > 0) mean = s.tsum / static_cast<float>(s.kount);
    r.out << std::string_view(title, 80) << '\n';
    r.out << FreeLine().add("Range,Mean").add(s.tmin).add(s.tmax).add(mean).view() << '\n';

    std::span<const float> a(r.tout.data() + static_cast<std::size_t>(k) * 8000, 8000);
    for (std::size_t n = 0; n < 8000; ++n) wta[n] = a[n] == r.bad ? 0.0f : 1.0f;
    if (r.ipol == 1) eantrpp(wta, a, r.tgcm);
    else eantrp(wta, a, r.tgcm);
    swrite(files, std::string_view(title, 80), r.tgcm, r.IM, r.JM, r.bad, ntask, divjb, r.offset);
  }
  files.commit();  // also at the end of a series at a slot without values
}

}  // namespace eqmap
