// Faults in the middle of the output, on the real eqmap program in a child process: a file size
// limit reached at several places of the map records and listings, a disk that is full from
// the start or in the middle, and kills at random moments. After each, the files of the earlier
// run are byte for byte as they were, unless the run ended normally, and then the files are
// those of a reference run of the same job; a run that sees its failure leaves no temporary
// file behind and ends with status 3.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "landmask/landmask.h"
#include "sampledata/sampledata.h"
#include "testing/tempdir.h"
#include "testing/testkit.h"

namespace eqmap {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// One map with listings on a 1-degree grid, and a series of 30 annual maps on a 2-degree grid.
const std::string kOneMap = "1 17 1991 2010 1981 2000 250.4 360 180 0 1\n";
const std::string kSeries = "-1 17 1981 2010 1981 2010 250.4 180 90 0 2\n";
const std::string kLongSeries = "-1 17 1981 2010 1981 2010 250.4 360 180 0 1\n";
const char* const kOutputs[] = {"out_data", "grid.txt", "zonal.txt"};

// Sample data of 1981-2010, written once per test program.
const std::string& data_dir() {
  static TempDir dir;
  static bool written = [] {
    SampleOptions o;
    o.land_y1 = o.ocean_y1 = 1981;
    o.land_y2 = o.ocean_y2 = 2010;
    write_sample_data(dir.path(), o, LandMask::load(default_mask_path()));
    return true;
  }();
  (void)written;
  return dir.path();
}

// A run directory: the data files linked in, and the earlier run's output files.
void prepare(const std::string& dir) {
  for (const char* f : {"TS_DATA", "SST_DATA"})
    fs::create_symlink(data_dir() + "/" + f, dir + "/" + f);
  for (const char* f : kOutputs)
    testkit::write_file(dir + "/" + f, std::string("earlier ") + f + "\n");
}

struct Outcome {
  bool exited = false;  // else killed by a signal
  int status = -1;      // exit status, or the signal
  std::string out, err;
};

struct Limits {
  long long fsize = -1;        // RLIMIT_FSIZE in bytes, or none
  bool ignore_sigxfsz = true;  // the program is started with SIGXFSZ ignored
  long long kill_us = -1;      // SIGKILL this many microseconds after the start, or never
};

// Runs eqmap in dir with the given standard input; standard output and error come back through
// pipes (which no file size limit touches).
Outcome run_eqmap(const std::string& dir, const std::string& input, const Limits& lim = {}) {
  TempDir io;
  testkit::write_file(io.file("stdin"), input);
  int po[2], pe[2];
  if (::pipe(po) != 0 || ::pipe(pe) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(io.file("stdin").c_str(), O_RDONLY);
    if (in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0), ::dup2(po[1], 1), ::dup2(pe[1], 2);
    ::close(po[0]), ::close(pe[0]), ::close(po[1]), ::close(pe[1]), ::close(in);
    ::signal(SIGXFSZ, lim.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
    if (lim.fsize >= 0) {
      rlimit r{static_cast<rlim_t>(lim.fsize), static_cast<rlim_t>(lim.fsize)};
      if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(126);
    }
    // A cross build runs the program under the emulator that runs the tests.
    if (*EQMAP_EMULATOR)
      ::execlp(EQMAP_EMULATOR, EQMAP_EMULATOR, EQMAP_BIN, static_cast<char*>(nullptr));
    else ::execl(EQMAP_BIN, EQMAP_BIN, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(po[1]), ::close(pe[1]);
  Outcome o;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(lim.kill_us);
  bool killed = lim.kill_us < 0;
  pollfd fds[2] = {{po[0], POLLIN, 0}, {pe[0], POLLIN, 0}};
  std::string* sink[2] = {&o.out, &o.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    timespec wait{1, 0}, *timeout = nullptr;
    if (!killed) {
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        killed = true;
        continue;
      }
      wait = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
      timeout = &wait;
    }
    if (::ppoll(fds, 2, timeout, nullptr) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open_pipes;
        continue;
      }
      sink[k]->append(buf, static_cast<std::size_t>(n));
    }
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  o.exited = WIFEXITED(ws);
  o.status = o.exited ? WEXITSTATUS(ws) : WTERMSIG(ws);
  return o;
}

// The contents of a file, compared whole and shown in a failure by their size and first bytes.
struct Bytes {
  std::string s;
  Bytes() = default;
  Bytes(std::string b) : s(std::move(b)) {}  // NOLINT: a file's bytes
  Bytes(const char* b) : s(b) {}             // NOLINT
  bool operator==(const Bytes& o) const { return s == o.s; }
  std::size_t size() const { return s.size(); }
  friend void PrintTo(const Bytes& b, std::ostream* os) {
    *os << b.s.size() << " bytes";
    if (b.s.size() <= 40) *os << " \"" << b.s << "\"";
  }
};
using Files = std::map<std::string, Bytes>;

// The files of a directory (links and temporary files included) with their contents.
Files files_of(const std::string& dir) {
  Files m;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    m[name] = e.is_symlink() ? "link" : testkit::slurp(e.path().string());
  }
  return m;
}

Files earlier_files() {
  Files m = {{"TS_DATA", "link"}, {"SST_DATA", "link"}};
  for (const char* f : kOutputs) m[f] = std::string("earlier ") + f + "\n";
  return m;
}

// A run of the job to its end, in a directory of its own: the files to compare with.
struct Reference {
  explicit Reference(const std::string& input) {
    prepare(dir.path());
    const auto start = std::chrono::steady_clock::now();
    Outcome o = run_eqmap(dir.path(), input);
    us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start)
             .count();
    EXPECT_TRUE(o.exited && o.status == 0) << o.err;
    files = files_of(dir.path());
    EXPECT_GT(files["out_data"].size(), 8u + 80u) << input;
  }
  long long size(const char* f) const { return static_cast<long long>(files.at(f).size()); }
  TempDir dir;
  Files files;
  long long us = 0;  // how long it took; the kills are spread over about that time
};

// --- A file size limit ------------------------------------------------------------------

TEST(OutputFaults, AFileSizeLimitAnywhereLeavesTheEarlierFilesWhole) {
  struct Job {
    const char* what;
    std::string input;
  };
  for (const Job& job : {Job{"one map with listings", kOneMap}, Job{"series of maps", kSeries}}) {
    SCOPED_TRACE(job.what);
    const Reference ref(job.input);
    const long long out = ref.size("out_data");
    const long long rec = job.input == kOneMap ? out : 8 + 80 + 4 * 180 * 90;
    ASSERT_EQ(out % rec, 0);
    std::vector<long long> limits = {
        0,              // nothing can be written: a disk full from the start
        3,              // inside the leading count of the first record
        84,             // the count and the title, not one real
        rec / 2,        // inside the reals of the first record
        rec - 1,        // inside the trailing count of the first record
        rec,            // the first record exactly
        rec + rec / 3,  // inside the second record
        out - 1,        // all but the last byte of out_data
    };
    long long largest = 0;
    for (const auto& [name, bytes] : ref.files)
      if (!(bytes == "link"))
        largest = std::max<long long>(largest, static_cast<long long>(bytes.size()));
    if (job.input == kOneMap)
      limits.push_back(largest - 1);  // grid.txt, the largest, short by one byte
    for (long long lim : limits) {
      if (lim < 0 || lim >= largest) continue;
      SCOPED_TRACE("limit " + std::to_string(lim));
      TempDir dir;
      prepare(dir.path());
      Outcome o = run_eqmap(dir.path(), job.input, {lim});
      EXPECT_TRUE(o.exited);
      EXPECT_EQ(o.status, 3) << o.err;
      // The first file to outgrow the limit: out_data is written first, the listings after it.
      const std::string first = lim < out ? "out_data" : "grid.txt";
      EXPECT_EQ(o.err.rfind(first + ": write failed: ", 0), 0u) << o.err;
      EXPECT_EQ(files_of(dir.path()), earlier_files());
    }
    // Started with SIGXFSZ at its default (which would kill it), the program ignores it too.
    {
      TempDir dir;
      prepare(dir.path());
      Limits lim;
      lim.fsize = rec / 2;
      lim.ignore_sigxfsz = false;
      Outcome o = run_eqmap(dir.path(), job.input, lim);
      EXPECT_TRUE(o.exited);
      EXPECT_EQ(o.status, 3) << o.err;
      EXPECT_EQ(files_of(dir.path()), earlier_files());
    }
    // A limit that every file just fits: the run is complete.
    TempDir dir;
    prepare(dir.path());
    Outcome o = run_eqmap(dir.path(), job.input, {largest});
    EXPECT_TRUE(o.exited && o.status == 0) << o.err;
    EXPECT_EQ(files_of(dir.path()), ref.files);
  }
}

// --- A full file system -----------------------------------------------------------------

// Runs eqmap in a small file system of its own (a tmpfs of `size` bytes, of which `fill` are
// taken by another file before the run), mounted in a mount namespace of a child process: a
// user namespace when not root, so that any user can. The directory's files after the run are
// copied to seen, with the exit status in seen/status. Returns false when the system offers no
// such namespace or mount.
bool run_in_small_fs(const std::string& input, long long size, long long fill,
                     const std::string& mnt, const std::string& seen, std::string& why) {
  int pe[2];
  if (::pipe(pe) != 0) return why = "pipe", false;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pe[0]);
    auto fail = [&](const char* what) {
      std::string m = std::string(what) + ": " + std::strerror(errno);
      (void)!::write(pe[1], m.data(), m.size());
      ::_exit(77);
    };
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) fail("unshare(user, mount)");
      testkit::write_file("/proc/self/setgroups", "deny");
      testkit::write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
      testkit::write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    } else if (::unshare(CLONE_NEWNS) != 0) {
      fail("unshare(mount)");
    }
    // Nothing mounted here may be seen outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("make / private");
    const std::string opt = "size=" + std::to_string(size);
    if (::mount("eqmap-test", mnt.c_str(), "tmpfs", 0, opt.c_str()) != 0) fail("mount tmpfs");
    const std::string dir = mnt + "/run";
    fs::create_directory(dir);
    prepare(dir);
    if (fill > 0) {
      std::string zeros(static_cast<std::size_t>(fill), '\0');
      int fd = ::open((mnt + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
      while (fd >= 0 && !zeros.empty()) {
        ssize_t n = ::write(fd, zeros.data(), zeros.size());
        if (n <= 0) break;  // the file system is full
        zeros.erase(0, static_cast<std::size_t>(n));
      }
      if (fd >= 0) ::close(fd);
    }
    Outcome o = run_eqmap(dir, input);
    for (const auto& [name, bytes] : files_of(dir)) testkit::write_file(seen + "/" + name, bytes.s);
    testkit::write_file(seen + "/status",
                        (o.exited ? "exit " : "signal ") + std::to_string(o.status) + "\n" + o.err);
    ::umount2(mnt.c_str(), MNT_DETACH);
    ::_exit(0);
  }
  ::close(pe[1]);
  char buf[512];
  ssize_t n = ::read(pe[0], buf, sizeof buf);
  ::close(pe[0]);
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  if (WIFEXITED(ws) && WEXITSTATUS(ws) == 77)
    return why = std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), false;
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  return true;
}

TEST(OutputFaults, AFullFileSystemLeavesTheEarlierFilesWhole) {
  data_dir();
  struct Case {
    const char* what;
    long long size, fill;
    const char* file;  // the file whose write fails
  };
  const Case cases[] = {
      {"full from the start", 1 << 20, 1 << 20, "out_data"},
      {"room for part of out_data", 1 << 17, 0, "out_data"},  // out_data has 259288 bytes
      {"room for out_data, not for grid.txt", 1 << 20, 0, "grid.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir mnt, seen;
    std::string why;
    if (!run_in_small_fs(kOneMap, c.size, c.fill, mnt.path(), seen.path(), why))
      GTEST_SKIP() << "no small file system of our own can be mounted here (" << why << ")";
    auto got = files_of(seen.path());
    const std::string status = got["status"].s;
    got.erase("status");
    EXPECT_EQ(status.rfind("exit 3\n", 0), 0u) << status;
    EXPECT_NE(status.find(std::string(c.file) + ": write failed: No space left on device"),
              std::string::npos)
        << status;
    const Files want = earlier_files();
    EXPECT_EQ(got, want);
  }
}

// --- Kills at random moments ------------------------------------------------------------

// After a kill the directory holds, besides the data, each output file either as the earlier
// run left it or as the reference run wrote it, and perhaps temporary files of the killed run.
// In a run of one map a new out_data comes only with the new listings.
TEST(OutputFaults, AKillAtAnyMomentLeavesEachFileEarlierOrComplete) {
  std::mt19937 rng(20261231);
  int before = 0, after = 0;
  for (const std::string& input : {kLongSeries, kOneMap}) {
    const Reference ref(input);
    const auto earlier = earlier_files();
    for (int trial = 0; trial < 12; ++trial) {
      TempDir dir;
      prepare(dir.path());
      Limits lim;
      lim.kill_us = static_cast<long long>(rng() % static_cast<unsigned>(ref.us + ref.us / 4 + 1));
      SCOPED_TRACE("kill after " + std::to_string(lim.kill_us) + " us of about " +
                   std::to_string(ref.us));
      Outcome o = run_eqmap(dir.path(), input, lim);
      auto got = files_of(dir.path());
      if (o.exited) {
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(got, ref.files);
        continue;
      }
      EXPECT_EQ(o.status, SIGKILL);
      for (auto it = got.begin(); it != got.end();) {
        const std::string& name = it->first;
        if (earlier.count(name) == 0) {
          // Only a temporary file of an output file.
          bool temp = false;
          for (const char* f : kOutputs) temp |= name.rfind(std::string(f) + ".tmp.", 0) == 0;
          EXPECT_TRUE(temp) << name;
          it = got.erase(it);
          continue;
        }
        EXPECT_TRUE(it->second == earlier.at(name) || it->second == ref.files.at(name)) << name;
        ++it;
      }
      EXPECT_EQ(got.size(), earlier.size());
      const bool new_out = got["out_data"] == ref.files.at("out_data");
      (new_out ? after : before)++;
      if (input == kOneMap && new_out) {
        EXPECT_EQ(got["grid.txt"], ref.files.at("grid.txt"));
        EXPECT_EQ(got["zonal.txt"], ref.files.at("zonal.txt"));
      }
    }
  }
  std::cout << "kills before the commit: " << before << ", after it: " << after << "\n";
}

// --- The same job twice -----------------------------------------------------------------

TEST(Repeat, TwoRunsOfTheSameJobWriteTheSameBytes) {
  const std::string task_list =
      "2 13 1982 2010 66 0 250.4 144 72 0.5 -2.5\n4 17 1981 2010 66 1995\n";
  for (const std::string& input : {kOneMap, kSeries, task_list}) {
    TempDir a, b;
    prepare(a.path()), prepare(b.path());
    Outcome oa = run_eqmap(a.path(), input), ob = run_eqmap(b.path(), input);
    EXPECT_TRUE(oa.exited && oa.status == 0) << oa.err;
    EXPECT_EQ(oa.out, ob.out);
    EXPECT_EQ(oa.status, ob.status);
    auto fa = files_of(a.path()), fb = files_of(b.path());
    EXPECT_EQ(fa, fb) << input;
    EXPECT_NE(fa.at("out_data"), earlier_files().at("out_data")) << input;
    // Twice in one process: nothing of the first run is left to change the second.
    TempDir c, e;
    prepare(c.path()), prepare(e.path());
    testkit::JobResult jc = testkit::run_in(c.path(), input), je = testkit::run_in(e.path(), input);
    EXPECT_EQ(jc.status, 0) << jc.err;
    EXPECT_EQ(jc.out, oa.out);
    EXPECT_EQ(je.out, oa.out);
    EXPECT_EQ(files_of(c.path()), fa) << input;
    EXPECT_EQ(files_of(e.path()), fa) << input;
  }
}

}  // namespace
}  // namespace eqmap
