/*
 * Checks on a real file system that an output file takes its final name only after finish() and
 * replace(), and that a run ending earlier leaves the old file and no temporary one. Each test
 * works in a temporary directory of its own and mostly compares a snapshot of the whole directory,
 * names and contents, so a stray file fails it as surely as wrong bytes. Failures are provoked
 * through paths that cannot be created and a lowered file size limit, and are caught as Stop to
 * compare their message.
 */
#include "common/outfile.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/recfile.h"
#include "common/stop.h"
#include "testing/tempdir.h"

namespace eqmap {
namespace {

namespace fs = std::filesystem;
using testkit::slurp;
using testkit::write_file;

// Every file of a directory with its contents.
std::map<std::string, std::string> files_of(const std::string& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir))
    m[e.path().filename().string()] = slurp(e.path().string());
  return m;
}

// A failed ASSERT leaves only this function, not the test that called it. The bytes may still sit
// in the stream's buffer afterwards, so contents are compared only after finish().
void put(OutFile& f, const std::string& s) {
  ASSERT_EQ(std::fwrite(s.data(), 1, s.size(), f.stream()), s.size());
}

// The message of the output error that f() must end in.
std::string output_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Stop& s) {
    EXPECT_EQ(s.status, kOutputError) << s.message;
    return s.message;
  }
  // Not fatal by itself: the empty string returned next also fails the caller's comparison with
  // the expected message.
  ADD_FAILURE() << "no output error";
  return "";
}

TEST(OutFile, ATemporaryFileReplacesTheEarlierOneOnlyWhenFinishedAndReplaced) {
  testkit::TempDir d;
  const std::string path = d.file("out_data");
  write_file(path, "earlier");
  OutFile f("out_data");
  f.create(path, true);
  put(f, "new contents");
  auto during = files_of(d.path());
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during["out_data"], "earlier");
  // The map is sorted by name and "out_data" is a prefix of the temporary name, so the temporary
  // file is the second entry.
  const std::string temp = std::next(during.begin())->first;
  EXPECT_EQ(temp.rfind("out_data.tmp." + std::to_string(::getpid()) + ".", 0), 0u) << temp;
  f.finish();
  EXPECT_FALSE(f.is_open());
  // finish() alone renames nothing: both files stand side by side, the new one complete under its
  // temporary name.
  EXPECT_EQ(files_of(d.path()),
            (std::map<std::string, std::string>{{"out_data", "earlier"}, {temp, "new contents"}}));
  f.replace();
  EXPECT_EQ(files_of(d.path()), (std::map<std::string, std::string>{{"out_data", "new contents"}}));
}

TEST(OutFile, AFileNeverReplacedLeavesTheEarlierOneAndNoTemporaryFile) {
  struct Case {
    const char* what;
    std::function<void(OutFile&, const std::string&)> end;
  };
  const Case cases[] = {
      {"dropped while open", [](OutFile&, const std::string&) {}},
      {"dropped when finished", [](OutFile& f, const std::string&) { f.finish(); }},
      {"discarded", [](OutFile& f, const std::string&) { f.discard(); }},
      {"created again, then dropped", [](OutFile& f, const std::string& p) { f.create(p, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir d;
    write_file(d.file("grid.txt"), "earlier");
    {
      OutFile f("grid.txt");
      f.create(d.file("grid.txt"), true);
      put(f, "partial");
      c.end(f, d.file("grid.txt"));
    }
    EXPECT_EQ(files_of(d.path()), (std::map<std::string, std::string>{{"grid.txt", "earlier"}}));
  }
}

TEST(OutFile, TemporaryNamesAlreadyTakenAreNotReused) {
  // Files a killed process of the same number could have left.
  testkit::TempDir d;
  const std::string path = d.file("out_data");
  std::map<std::string, std::string> left;
  // With numbers 0 to 99 taken, create() meets EEXIST a hundred times and settles on 100, well
  // within its 1000 tries.
  for (int k = 0; k < 100; ++k) {
    std::string name = "out_data.tmp." + std::to_string(::getpid()) + "." + std::to_string(k);
    write_file(d.file(name), "left " + std::to_string(k));
    left[name] = "left " + std::to_string(k);
  }
  OutFile f("out_data");
  f.create(path, true);
  put(f, "new");
  f.finish();
  f.replace();
  left["out_data"] = "new";
  EXPECT_EQ(files_of(d.path()), left);
}

TEST(OutFile, PathsThatCannotBeCreatedAreOutputErrors) {
  testkit::TempDir d;
  fs::create_directory(d.file("out_data"));
  for (bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "temporary" : "plain");
    OutFile f("out_data");
    // The directory is found by stat() before anything is opened, so both modes give the same
    // message. The second call reuses f, which shows that a failed create() leaves it usable.
    EXPECT_EQ(output_error_of([&] { f.create(d.file("out_data"), replace); }),
              "out_data: cannot create the file: Is a directory");
    EXPECT_EQ(output_error_of([&] { f.create(d.file("no/such/dir/out_data"), replace); }),
              "out_data: cannot create the file: No such file or directory");
    EXPECT_FALSE(f.is_open());
  }
  // The one entry is the directory made above: neither failure left a temporary file.
  EXPECT_EQ(files_of(d.path()).size(), 1u);
  EXPECT_TRUE(fs::is_directory(d.file("out_data")));
}

TEST(OutFile, APlainFileIsThePathItself) {
  testkit::TempDir d;
  write_file(d.file("zonal.txt"), "earlier");
  OutFile f("zonal.txt");
  f.create(d.file("zonal.txt"), false);
  // Empty before a byte is written, since a plain file is truncated on opening.
  EXPECT_EQ(slurp(d.file("zonal.txt")), "");
  put(f, "new");
  f.finish();
  f.replace();
  EXPECT_EQ(files_of(d.path()), (std::map<std::string, std::string>{{"zonal.txt", "new"}}));
}

// A file size limit of `bytes` for this process while f runs (SIGXFSZ ignored).
void with_file_size_limit(rlim_t bytes, const std::function<void()>& f) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  if (old.rlim_max != RLIM_INFINITY && old.rlim_max < bytes)
    GTEST_SKIP() << "file size limit too low";
  // By default SIGXFSZ would end the test process; ignored, it lets the write fail with EFBIG,
  // whose text the test expects.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can raise the
  // soft one again afterwards.
  rlimit lim{bytes, old.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  f();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
}

TEST(OutFile, AFailedWriteRemovesTheTemporaryFileOfARecordWriter) {
  testkit::TempDir d;
  write_file(d.file("out_data"), "earlier");
  const std::vector<float> x(2000, 1.0f);
  std::string msg;
  with_file_size_limit(5000, [&] {
    RecWriter w("out_data");
    w.create_temp(d.file("out_data"));
    w.write_with_reals(RecWriter::bytes("title", 5), x.data(), 100);  // 413 bytes: they fit
    // 2000 floats of 4 bytes are 8000 bytes, beyond the limit of 5000 on their own.
    msg = output_error_of(
        [&] { w.write_with_reals(RecWriter::bytes("title", 5), x.data(), x.size()); });
    // Asked while w still exists, so it is the failure that closed the file and not the
    // destructor.
    EXPECT_FALSE(w.is_open());
  });
  EXPECT_EQ(msg, "out_data: write failed: File too large");
  EXPECT_EQ(files_of(d.path()), (std::map<std::string, std::string>{{"out_data", "earlier"}}));
}

}  // namespace
}  // namespace eqmap
