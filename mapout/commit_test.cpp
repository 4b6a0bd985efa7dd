// The commit of a run's files as the system sees it (rename() and fsync() recorded through the
// test binary's link-time wraps, testing/syscalls.h): each file forced to the disk whole before
// it is renamed over the earlier one, the listings renamed before out_data, the directory
// synced after the last rename; and the directory as a process killed after each rename would
// leave it.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mapout/swrite.h"
#include "testing/syscalls.h"
#include "testing/tempdir.h"

namespace eqmap {
namespace {

using testkit::Syscall;

constexpr float kBad = 9999.0f;
const char* const kFiles[] = {"out_data", "grid.txt", "zonal.txt"};

std::map<std::string, std::string> final_files(const testkit::TempDir& d) {
  std::map<std::string, std::string> m;
  for (const char* f : kFiles) m[f] = testkit::slurp(d.file(f));
  return m;
}

TEST(MapFilesCommit, EachFileIsOnTheDiskWholeBeforeItsRenameAndOutDataGoesLast) {
  for (bool listings : {true, false}) {
    SCOPED_TRACE(listings ? "one map, with listings" : "several maps, no listings");
    testkit::TempDir d;
    for (const char* f : kFiles) testkit::write_file(d.file(f), std::string("earlier ") + f);
    const auto earlier = final_files(d);

    MapFiles files;
    files.create(d.path(), listings);
    const std::vector<float> map = {1.5f, -2.0f, kBad, 0.25f, 3.0f, kBad};
    for (int k = 0; k < (listings ? 1 : 3); ++k)
      swrite(files, "a title", map, 3, 2, kBad, listings ? 1 : 3, 2.0f, 0.0f);

    std::vector<std::map<std::string, std::string>> seen;  // after each rename
    testkit::SyscallLog log;
    log.after_rename = [&](const Syscall&) { seen.push_back(final_files(d)); };
    files.commit();
    const auto now = final_files(d);
    for (const char* f : kFiles) {
      if (listings || std::string(f) == "out_data") {
        EXPECT_NE(now.at(f), earlier.at(f)) << f;
      } else {
        EXPECT_EQ(now.at(f), earlier.at(f)) << f;
      }
    }

    // A kill after any rename leaves each file whole, earlier or new, and never a new out_data
    // beside earlier listings.
    for (std::size_t k = 0; k < seen.size(); ++k) {
      SCOPED_TRACE("after rename " + std::to_string(k + 1));
      for (const char* f : kFiles)
        EXPECT_TRUE(seen[k].at(f) == earlier.at(f) || seen[k].at(f) == now.at(f)) << f;
      if (seen[k].at("out_data") == now.at("out_data")) {
        for (const char* f : {"grid.txt", "zonal.txt"})
          EXPECT_EQ(seen[k].at(f), now.at(f))
              << f << " is not yet in place beside the new out_data";
      }
    }

    // The renames: each file's own, out_data's last, each of a file synced with all its bytes
    // before it; then the directory synced.
    const auto& calls = log.calls();
    std::vector<std::string> renamed;
    std::size_t last_rename = 0;
    for (std::size_t k = 0; k < calls.size(); ++k) {
      const Syscall& c = calls[k];
      if (c.kind != Syscall::kRename) continue;
      last_rename = k;
      EXPECT_EQ(c.result, 0);
      renamed.push_back(std::filesystem::path(c.to).filename().string());
      EXPECT_EQ(c.to, d.file(renamed.back()));
      EXPECT_GT(c.size, 0) << c.from;
      bool synced = false;
      for (std::size_t s = 0; s < k; ++s)
        synced =
            synced || (calls[s].kind == Syscall::kFsync && calls[s].result == 0 &&
                       calls[s].dev == c.dev && calls[s].ino == c.ino && calls[s].size == c.size);
      EXPECT_TRUE(synced) << c.from << " was renamed over " << c.to
                          << " without being forced to the disk with its " << c.size << " bytes";
    }
    ASSERT_EQ(renamed.size(), listings ? 3u : 1u);
    EXPECT_EQ(renamed.back(), "out_data");
    if (listings) {
      EXPECT_EQ(std::multiset<std::string>(renamed.begin(), renamed.end() - 1),
                (std::multiset<std::string>{"grid.txt", "zonal.txt"}));
    }
    struct stat dir;
    ASSERT_EQ(::stat(d.path().c_str(), &dir), 0);
    bool dir_synced = false;
    for (std::size_t s = last_rename + 1; s < calls.size(); ++s)
      dir_synced = dir_synced || (calls[s].kind == Syscall::kFsync && calls[s].directory &&
                                  calls[s].dev == dir.st_dev && calls[s].ino == dir.st_ino);
    EXPECT_TRUE(dir_synced) << "the directory is not synced after the renames";
  }
}

}  // namespace
}  // namespace eqmap
