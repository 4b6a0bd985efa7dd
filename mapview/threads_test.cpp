// Pictures on many threads at once, as a server draws them: each picture drawn while fifteen
// other threads draw theirs, in every projection, is the very picture drawn alone. Run also
// under ThreadSanitizer (.ci/tsan).

#include <gtest/gtest.h>

#include <cstddef>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "eqmap/make.h"
#include "eqmap/sinks.h"
#include "testing/viewkit.h"

namespace eqmap {
namespace {

constexpr int kThreads = 16;
constexpr Projection kProjections[] = {Projection::kPlateCarree, Projection::kRobinson,
                                       Projection::kMollweide};

// The pictures of every map of set in projection p, drawn by a sink of their own as the
// server's requests draw them.
std::vector<std::string> pictures(const MapSet& set, Projection p) {
  PngOptions o;
  o.projection = p;
  o.ranges = colour_ranges(set);
  PngSink sink(in_memory, o);
  write_maps(set, sink);
  std::vector<std::string> out;
  for (std::size_t k = 0; k < set.maps.size(); ++k) out.push_back(sink.bytes(k));
  return out;
}

TEST(PicturesOnThreads, EachIsThePictureDrawnAlone) {
  // Maps of both colour scales on a grid across the date line with polar rows of their own
  // height, and a map of 1-degree boxes.
  const view::testkit::JobRun run(view::testkit::kMulti);
  const Inputs in = Inputs::open(run.file("TS_DATA"), run.file("SST_DATA"));
  const std::vector<MapSet> sets = {
      make_maps(in, Request::parse(view::testkit::kMulti)),
      make_maps(in, Request::parse("1 17 1960 1990 0 0 250.4 360 180 0 1"))};
  constexpr std::size_t kProj = std::size(kProjections);

  // drawn[t][s][p]: thread t's pictures of set s in projection p. The threads start together,
  // each at another projection, so that all three are drawn at the same moments; the first
  // pictures of the process (the font found, the coastlines traced) are among them.
  std::vector<std::vector<std::vector<std::vector<std::string>>>> drawn(
      kThreads, std::vector<std::vector<std::vector<std::string>>>(
                    sets.size(), std::vector<std::vector<std::string>>(kProj)));
  std::latch go(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      for (std::size_t n = 0; n < kProj; ++n) {
        const std::size_t p = (static_cast<std::size_t>(t) + n) % kProj;
        for (std::size_t s = 0; s < sets.size(); ++s)
          drawn[static_cast<std::size_t>(t)][s][p] = pictures(sets[s], kProjections[p]);
      }
    });
  for (std::thread& th : threads) th.join();

  for (std::size_t s = 0; s < sets.size(); ++s) {
    for (std::size_t p = 0; p < kProj; ++p) {
      const std::vector<std::string> alone = pictures(sets[s], kProjections[p]);
      ASSERT_EQ(alone.size(), sets[s].maps.size());
      for (std::size_t k = 0; k < alone.size(); ++k) {
        ASSERT_EQ(alone[k].compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "set " << s << " map " << k;
        for (int t = 0; t < kThreads; ++t) {
          const auto& mine = drawn[static_cast<std::size_t>(t)][s][p];
          ASSERT_EQ(mine.size(), alone.size());
          EXPECT_TRUE(mine[k] == alone[k])
              << "thread " << t << ", set " << s << ", projection " << p << ", map " << k + 1;
        }
      }
    }
  }
}

}  // namespace
}  // namespace eqmap
