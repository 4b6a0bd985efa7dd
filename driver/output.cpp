#include "driver/output.h"

#include <cstring>
#include <ostream>
#include <vector>

#include "common/fixfmt.h"
#include "common/stop.h"
#include "common/vocab.h"
#include "driver/title.h"
#include "grid/eantrp.h"
#include "mapout/swrite.h"

namespace eqmap {

void output(const Start& st, const TaskList& slots, const SubboxMaps& maps, std::ostream& out,
            std::ostream& err, const std::string& dir) {
  const Settings& set = st.settings;
  const DataUse& use = st.use;
  const float bad = use.bad;
  const int ntask = static_cast<int>(slots.size());
  float divjb = 180.0f / set.dlat;
  // A grid the regridding refuses: its six-line report, then one plain line, then its stop.
  const bool grid_fits = set.IM >= 1 && set.IM <= kMaxIm && set.JM >= 1 && set.JM <= kMaxJm;
  try {
    eantrp0(set.IM, set.JM, set.offset, divjb, bad, err);
  } catch (const Stop&) {
    if (!grid_fits)
      err << "eqmap: the output grid of " << set.IM << " columns and " << set.JM
          << " rows (IM, JM) is out of range: the regridding takes 1 to " << kMaxIm
          << " columns and 1 to " << kMaxJm << " rows\n";
    throw;
  }

  // The output files are replaced only now, so that a run that ends earlier leaves an earlier
  // run's files as they were.
  auto path = [&](const char* file) { return dir.empty() ? std::string(file) : dir + "/" + file; };
  MapFiles files;
  files.out_data.create(path("out_data"));
  if (ntask == 1) {
    files.zonal.create(path("zonal.txt"));
    files.grid.create(path("grid.txt"));
  }

  std::vector<float> tgcm(static_cast<std::size_t>(set.IM) * static_cast<std::size_t>(set.JM));
  std::vector<float> wta(kSubboxes);
  char title[80];
  std::memset(title, ' ', sizeof title);
  for (int k = 0; k < ntask; ++k) {
    const TaskSlot& s = slots[static_cast<std::size_t>(k)];
    const MapRange& r = maps.range[static_cast<std::size_t>(k)];
    build_title(title, s, k > 0 ? &slots[static_cast<std::size_t>(k - 1)] : nullptr,
                use.land_ignored, use.ocean_ignored());
    float mean = bad;
    if (set.series == 1 && r.kount == 0) break;
    if (r.kount > 0) mean = r.tsum / static_cast<float>(r.kount);
    out << std::string_view(title, 80) << '\n';
    out << FreeLine().add("Range,Mean").add(r.tmin).add(r.tmax).add(mean).view() << '\n';

    std::span<const float> a = maps.map(static_cast<std::size_t>(k));
    for (std::size_t n = 0; n < wta.size(); ++n) wta[n] = missing(a[n], bad) ? 0.0f : 1.0f;
    if (set.ipol == 1) eantrpp(wta, a, tgcm);
    else eantrp(wta, a, tgcm);
    swrite(files, std::string_view(title, 80), tgcm, set.IM, set.JM, bad, ntask, divjb, set.offset);
  }
  files.out_data.close();
  if (ntask == 1) {
    files.zonal.close();
    files.grid.close();
  }
}

}  // namespace eqmap
