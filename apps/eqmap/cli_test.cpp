// The programs as a user starts them: --help and -h, --version of both tools, an unknown
// argument, the files named by --land, --ocean and --out and those refused, and the line eqmap
// writes before reading when its standard input is a terminal (a pseudo-terminal here), and
// only then.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/childrun.h"
#include "testing/tempdir.h"

namespace {

using eqmap::testkit::TempDir;

struct Proc {
  int status = -1;  // exit status, or -1 when it did not exit by itself
  std::string out, err;
};

// Runs program with args in directory dir. Standard input: input through a pipe, or, with
// terminal, through a pseudo-terminal followed by the end-of-file character (Ctrl-D). env:
// NAME=VALUE settings added to the environment. Gives up after 120 seconds (the process is
// killed and status stays -1). A program that ends without reading its input (a refusal of its
// arguments) leaves the rest of the input unwritten: the write then fails with EPIPE, since
// this process ignores SIGPIPE (which would otherwise end it), and the program's own
// disposition of SIGPIPE is set back to the default.
Proc run(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
         const std::string& input, bool terminal, const std::vector<std::string>& env = {}) {
  static const bool sigpipe_ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  EXPECT_TRUE(sigpipe_ignored);
  Proc p;
  int in_w = -1, in_r = -1, master = -1;
  std::string slave;
  if (terminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || grantpt(master) != 0 ||
        unlockpt(master) != 0)
      return p;
    slave = ptsname(master);
  } else {
    int fd[2];
    if (pipe2(fd, O_CLOEXEC) != 0) return p;
    in_r = fd[0];
    in_w = fd[1];
  }
  int out[2], err[2];
  // Close-on-exec: the child keeps only the ends it is given as 0, 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return p;
  pid_t pid = fork();
  if (pid == 0) {
    int in = terminal ? open(slave.c_str(), O_RDWR | O_NOCTTY) : in_r;
    if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
        chdir(dir.c_str()) != 0)
      _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    signal(SIGPIPE, SIG_DFL);
    // A cross build runs the programs under the emulator that runs the tests.
    if (*EQMAP_EMULATOR) {
      argv.insert(argv.begin(), const_cast<char*>(EQMAP_EMULATOR));
      execvp(EQMAP_EMULATOR, argv.data());
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (terminal) {
    // A line, then the end-of-file character at the start of the next line.
    std::string keys = input + "\x04";
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return p;
  } else {
    close(in_r);
    for (std::size_t at = 0; at < input.size();) {
      const ssize_t n = write(in_w, input.data() + at, input.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EPIPE) break;  // the program has gone without reading it all
      if (n <= 0) {
        ADD_FAILURE() << "writing the program's input: " << std::strerror(errno);
        break;
      }
      at += static_cast<std::size_t>(n);
    }
    close(in_w);
  }
  // Read both pipes to their ends; drain the terminal's echo so that it never fills.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return p;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(fds, terminal ? 3 : 2, 100) < 0) continue;
    char buf[4096];
    for (int k = 0; k < 2; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) (k == 0 ? p.out : p.err).append(buf, static_cast<std::size_t>(n));
      else (k == 0 ? out_open : err_open) = false;
    }
    if (terminal && (fds[2].revents & POLLIN)) {
      ssize_t echoed = read(master, buf, sizeof buf);
      (void)echoed;
    }
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (WIFEXITED(ws)) p.status = WEXITSTATUS(ws);
  close(out[0]);
  close(err[0]);
  if (master >= 0) close(master);
  return p;
}

const std::string kEqmap = EQMAP_BIN, kMkdata = EQMAP_MKDATA_BIN;

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TEST(CommandLine, HelpListsEverySettingAndTaskFieldAndTwoExamples) {
  TempDir d;
  Proc help = run(kEqmap, {"--help"}, d.path(), "", false);
  Proc h = run(kEqmap, {"-h"}, d.path(), "", false);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, help.out);
  // Each field on a line of its own, numbered, in the order of the records.
  const std::vector<std::string> settings = {"task", "type", "year1", "year2",  "year1b", "year2b",
                                             "rlnd", "IM",   "JM",    "offset", "dlat"};
  auto lines = lines_of(help.out);
  auto find = [&](const std::string& head, std::size_t from) {
    for (std::size_t k = from; k < lines.size(); ++k)
      if (lines[k].rfind(head, 0) == 0) return k;
    return lines.size();
  };
  std::size_t at = find("Settings record", 0);
  ASSERT_LT(at, lines.size());
  for (std::size_t k = 0; k < settings.size(); ++k) {
    char head[32];
    std::snprintf(head, sizeof head, "%4zu %-8s", k + 1, settings[k].c_str());
    at = find(head, at);
    ASSERT_LT(at, lines.size()) << head;
  }
  at = find("Task line", at);
  ASSERT_LT(at, lines.size());
  for (std::size_t k = 0; k < 6; ++k) {
    char head[32];
    std::snprintf(head, sizeof head, "%4zu %-8s", k + 1, settings[k].c_str());
    at = find(head, at);
    ASSERT_LT(at, lines.size()) << head;
  }
  std::size_t examples = 0;
  for (const auto& l : lines) examples += l.find("| eqmap") != std::string::npos;
  EXPECT_EQ(examples, 2u);
  EXPECT_TRUE(std::filesystem::is_empty(d.path()));
}

TEST(CommandLine, VersionsOfBothToolsAndAnUnknownArgument) {
  TempDir d;
  Proc v = run(kEqmap, {"--version"}, d.path(), "", false);
  Proc m = run(kMkdata, {"--version"}, d.path(), "", false);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(m.status, 0);
  ASSERT_EQ(v.out.rfind("eqmap ", 0), 0u) << v.out;
  // The same version after each tool's name.
  EXPECT_EQ("eqmap-mkdata " + v.out.substr(6), m.out);
  EXPECT_EQ(v.out, std::string("eqmap ") + EQMAP_VERSION + "\n");
  EXPECT_EQ(v.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(d.path()));
}

// The sample data tool makes its folder as mkdir -p does, parents and all (the README's
// ensemble writes into demo/ensemble/memberN); a name that is taken by a file is refused,
// naming it, with status 3, and nothing is written.
TEST(CommandLine, SampleDataFolderIsMadeWithItsParents) {
  namespace fs = std::filesystem;
  TempDir d;
  Proc made = run(kMkdata, {"--small", "ensemble/member1"}, d.path(), "", false);
  EXPECT_EQ(made.status, 0) << made.err;
  for (const char* f : {"TS_DATA", "SST_DATA"})
    EXPECT_GT(fs::file_size(fs::path(d.path()) / "ensemble/member1" / f), 0u) << f;
  Proc again = run(kMkdata, {"--small", "ensemble/member1"}, d.path(), "", false);
  EXPECT_EQ(again.status, 0) << again.err;

  std::ofstream(fs::path(d.path()) / "file") << "x";
  const struct {
    const char* dir;
    const char* message;
  } refused[] = {{"file", "eqmap-mkdata: file: not a directory\n"},
                 {"file/member2", "eqmap-mkdata: file/member2: cannot make the directory: "}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.dir);
    Proc r = run(kMkdata, {"--small", c.dir}, d.path(), "", false);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(fs::file_size(fs::path(d.path()) / "file"), 1u);
}

// Any other argument, or --help and --version with others, is refused with status 64 before
// any file is touched.
TEST(CommandLine, AnythingElseIsRefusedWithStatus64) {
  const struct {
    std::vector<std::string> args;
    const char* first;
  } cases[] = {
      {{"-x"}, "eqmap: unknown argument '-x'"},
      {{"--frobnicate"}, "eqmap: unknown argument '--frobnicate'"},
      {{"TS_DATA"}, "eqmap: unknown argument 'TS_DATA'"},
      {{"--help", "--version"}, "eqmap: unknown argument '--help'"},  // each answers only alone
      {{"-"}, "eqmap: unknown argument '-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    TempDir d;
    Proc u = run(kEqmap, c.args, d.path(), "", false);
    EXPECT_EQ(u.status, 64);
    EXPECT_EQ(lines_of(u.err).at(0), c.first);
    EXPECT_NE(u.err.find("usage: eqmap"), std::string::npos) << u.err;
    EXPECT_EQ(u.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(d.path()));
  }
}

// EQMAP_THREADS other than a whole number from 1 to 1024 is refused before any file is read or
// written; a good value lets the run go on (here to the end of input inside the settings).
TEST(CommandLine, ThreadCountFromTheEnvironment) {
  for (const char* v : {"0", "-1", "1025", "two", "4x", "1.5"}) {
    SCOPED_TRACE(v);
    TempDir d;
    Proc r = run(kEqmap, {}, d.path(), "", false, {std::string("EQMAP_THREADS=") + v});
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("eqmap: EQMAP_THREADS='") + v +
                         "' is not a number of threads from 1 to 1024\n");
    EXPECT_TRUE(std::filesystem::is_empty(d.path()));
  }
  for (const char* v : {"1", "3", "1024", ""}) {
    SCOPED_TRACE(v);
    TempDir d;
    Proc r = run(kEqmap, {}, d.path(), "", false, {std::string("EQMAP_THREADS=") + v});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("end of input inside the settings record"), std::string::npos) << r.err;
  }
}

TEST(CommandLine, ATerminalOnStandardInputIsToldWhatIsRead) {
  const int probe = posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) GTEST_SKIP() << "no pseudo-terminal can be opened here";
  close(probe);
  // An empty directory: the run ends at the missing TS_DATA, which names the directory.
  TempDir d;
  const std::string settings = "1 17 1990 2010 1951 1980 250.4 36 18 0 10\n";
  Proc tty = run(kEqmap, {}, d.path(), settings, true);
  Proc piped = run(kEqmap, {}, d.path(), settings, false);
  const std::string dir = std::filesystem::absolute(d.path()).lexically_normal().string();
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.err, "TS_DATA: cannot open the file: No such file or directory (looked for in " +
                           dir + ")\n");
  EXPECT_EQ(tty.status, piped.status);
  EXPECT_EQ(tty.out, piped.out);
  EXPECT_EQ(tty.err,
            "eqmap: reading the settings and task lines from standard input (end with Ctrl-D); "
            "see eqmap --help\n" +
                piped.err);
  // Ctrl-D alone ends the input: the settings record is incomplete.
  Proc none = run(kEqmap, {}, d.path(), "", true);
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(lines_of(none.err).size(), 2u) << none.err;
}

// --land, --ocean and --out name the files of a run made elsewhere: the same bytes as the run
// in the folder of the data, and nothing written beside the data or where it starts.
TEST(CommandLine, LandOceanAndOutNameTheFilesOfARunMadeElsewhere) {
  TempDir data, here, out;
  ASSERT_EQ(run(kMkdata, {"--small", "."}, data.path(), "", false).status, 0);
  const std::string settings = "1 17 1990 2010 1951 1980 250.4 72 36 0 5\n";
  const Proc in_data = run(kEqmap, {}, data.path(), settings, false);
  ASSERT_EQ(in_data.status, 0) << in_data.err;
  const Proc named =
      run(kEqmap,
          {"--land", data.file("TS_DATA"), "--ocean", data.file("SST_DATA"), "--out", out.path()},
          here.path(), settings, false);
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, in_data.out);
  EXPECT_EQ(named.err, "");
  for (const char* f : {"out_data", "grid.txt", "zonal.txt"})
    EXPECT_TRUE(eqmap::testkit::slurp(out.file(f)) == eqmap::testkit::slurp(data.file(f))) << f;
  EXPECT_TRUE(std::filesystem::is_empty(here.path()));
}

// A careless user's files: an --out that is not a directory, a --land that is one, a pipe or a
// device, an output that is an input, an option without its value or given twice. Each ends
// with its status and message before any output is touched, and leaves the files as they were.
TEST(CommandLine, FilesThatCannotServeAreRefused) {
  TempDir data;
  ASSERT_EQ(run(kMkdata, {"--small", "."}, data.path(), "", false).status, 0);
  const std::string settings = "1 17 1990 2010 1951 1980 250.4 72 36 0 5\n";
  ASSERT_EQ(run(kEqmap, {}, data.path(), settings, false).status, 0);
  std::filesystem::create_directory(data.file("folder"));
  ASSERT_EQ(mkfifo(data.file("fifo").c_str(), 0600), 0);  // no writer: opening it would wait
  const std::string abs = std::filesystem::absolute(data.path()).lexically_normal().string();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string first;  // the first line of standard error, or its front when it ends in a blank
  } cases[] = {
      {{"--out", "missing"}, 3, "eqmap: --out missing: No such file or directory"},
      {{"--out", "TS_DATA"}, 3, "eqmap: --out TS_DATA: not a directory"},
      {{"--land", "folder"}, 2, "folder: cannot open the file: " + abs + "/folder is a directory"},
      {{"--land", "nothere"},
       2,
       "nothere: cannot open the file: No such file or directory (looked for in " + abs + ")"},
      {{"--land", "fifo"},
       2,
       "fifo: cannot open the file: it is a pipe (FIFO), not a regular file"},
      {{"--ocean", "fifo"},
       2,
       "fifo: cannot open the file: it is a pipe (FIFO), not a regular file"},
      {{"--land", "/dev/null"},
       2,
       "/dev/null: cannot open the file: it is a character device, not a regular file"},
      {{"--land", "out_data"},
       3,
       "eqmap: the output out_data is the land file out_data, which this run reads: "},
      {{"--ocean", "grid.txt", "--out", "."},
       3,
       "eqmap: the output ./grid.txt is the ocean file grid.txt (the same file), which "},
      {{"--ocean", "zonal.txt"},
       3,
       "eqmap: the output zonal.txt is the ocean file zonal.txt, which this run reads: "},
      {{"--land"}, 64, "eqmap: --land wants a file name"},
      {{"--out", ".", "--out", "."}, 64, "eqmap: --out given twice"},
  };
  const auto before = eqmap::testkit::files_in(data.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const Proc r = run(kEqmap, c.args, data.path(), settings, false);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string first = lines_of(r.err).empty() ? "" : lines_of(r.err)[0];
    if (c.first.back() == ' ') {
      EXPECT_EQ(first.rfind(c.first, 0), 0u) << first;
    } else {
      EXPECT_EQ(first, c.first);
    }
    EXPECT_TRUE(eqmap::testkit::files_in(data.path()) == before);
  }
  // A refusal before any input is read, with more input waiting than a pipe holds: the write
  // that finds eqmap gone fails, and the run is judged by what eqmap said.
  const Proc big =
      run(kEqmap, {"--out", "missing"}, data.path(), std::string(1 << 20, '\n'), false);
  EXPECT_EQ(big.status, 3) << big.err;
  EXPECT_EQ(lines_of(big.err),
            std::vector<std::string>{"eqmap: --out missing: No such file or directory"});
}

}  // namespace
