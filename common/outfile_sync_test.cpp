// What a replacing file forces to the disk, as the system sees it (rename() and fsync()
// recorded through the test binary's link-time wraps, testing/syscalls.h).

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "common/outfile.h"
#include "testing/syscalls.h"
#include "testing/tempdir.h"

namespace eqmap {
namespace {

using testkit::Syscall;

// finish() forces the temporary file to the disk with every byte written to it, through the
// stream (whose buffer is written out first) or by its name, and only then does replace()
// rename it; sync_directory_of() syncs the directory that holds it.
TEST(OutFileSync, AReplacingFileIsOnTheDiskWholeBeforeItIsRenamed) {
  const std::string bytes(10000, 'x');  // the stream's buffer holds back the last of them
  struct Case {
    const char* what;
    std::function<void(OutFile&, const std::string& path)> write;
  };
  const Case cases[] = {
      {"through the stream",
       [&](OutFile& f, const std::string& path) {
         f.create(path, true);
         ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f.stream()), bytes.size());
       }},
      {"by its name",
       [&](OutFile& f, const std::string& path) {
         std::ofstream(f.reserve(path), std::ios::binary) << bytes;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir d;
    const std::string path = d.file("map.nc");
    testkit::write_file(path, "earlier");
    OutFile f("map.nc");
    c.write(f, path);
    testkit::SyscallLog log;
    f.finish();
    f.replace();
    sync_directory_of(path);
    EXPECT_EQ(testkit::slurp(path), bytes);

    struct stat file, dir;
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    ASSERT_EQ(::stat(d.path().c_str(), &dir), 0);
    const auto& calls = log.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Syscall::kFsync);
    EXPECT_EQ(calls[0].result, 0);
    EXPECT_EQ(calls[0].ino, file.st_ino);
    EXPECT_EQ(calls[0].size, static_cast<off_t>(bytes.size()));
    EXPECT_EQ(calls[1].kind, Syscall::kRename);
    EXPECT_EQ(calls[1].ino, file.st_ino);
    EXPECT_EQ(calls[1].to, path);
    EXPECT_EQ(calls[2].kind, Syscall::kFsync);
    EXPECT_TRUE(calls[2].directory);
    EXPECT_EQ(calls[2].ino, dir.st_ino);
  }
}

}  // namespace
}  // namespace eqmap
