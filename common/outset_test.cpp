#include "common/outset.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "common/stop.h"
#include "testing/tempdir.h"

namespace eqmap {
namespace {

namespace fs = std::filesystem;
using testkit::slurp;
using testkit::TempDir;
using testkit::write_file;

std::map<std::string, std::string> files_of(const std::string& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir))
    m[e.path().filename().string()] = fs::is_regular_file(e.symlink_status())
                                          ? slurp(e.path().string())
                                          : std::string("(not a file)");
  return m;
}

void put(OutFile& f, const std::string& s) {
  if (!f.is_open()) f.create(f.path(), true);
  ASSERT_EQ(std::fwrite(s.data(), 1, s.size(), f.stream()), s.size());
}

TEST(OutputSet, RefusesOutputsThatWouldDestroyAnInputOrEachOtherBeforeMakingAnything) {
  TempDir d;
  write_file(d.file("in"), "input");
  write_file(d.file("earlier"), "earlier output");
  fs::create_symlink(d.file("in"), d.file("link-to-in"));
  fs::create_hard_link(d.file("in"), d.file("hard-link-to-in"));
  fs::create_symlink(d.file("earlier"), d.file("link-to-earlier"));
  fs::create_directory(d.file("folder"));
  write_file(d.file("plain"), "a file, not a folder");
  ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0600), 0);
  struct Case {
    std::vector<std::pair<std::string, std::string>> outputs;  // option, path
    std::string message;                                       // "" for none
  };
  const std::string D = d.path();
  const Case cases[] = {
      {{{"--a", D + "/new"}, {"--b", D + "/earlier"}}, ""},
      {{{"--a", ""}}, "--a: the file name is empty"},
      {{{"", ""}}, "the output: the file name is empty"},
      {{{"--a", D + "/in"}}, "--a " + D + "/in: is the input " + D + "/in, which this run reads"},
      {{{"", D + "/link-to-in"}},
       D + "/link-to-in: is the input " + D + "/in (the same file), which this run reads"},
      {{{"--a", D + "/hard-link-to-in"}},
       "--a " + D + "/hard-link-to-in: is the input " + D + "/in (the same file)"},
      {{{"--a", D + "/link-to-earlier"}},
       "--a " + D + "/link-to-earlier: is a symbolic link (to " + D + "/earlier)"},
      {{{"--a", "/dev/null"}}, "--a /dev/null: is a character device, not a regular file"},
      {{{"--a", D + "/pipe"}}, "--a " + D + "/pipe: is a pipe, not a regular file"},
      {{{"--a", D + "/folder"}}, "--a " + D + "/folder: is a directory, not a regular file"},
      {{{"--a", D + "/folder/"}}, "--a " + D + "/folder/: is a directory, not a regular file"},
      {{{"--a", D + "/new/"}}, "--a " + D + "/new/: cannot create the file: the name ends in /"},
      {{{"--a", D + "/none/x"}},
       "--a " + D + "/none/x: cannot create the file: the directory " + D +
           "/none: No such file or directory"},
      {{{"--a", D + "/plain/x"}},
       "--a " + D + "/plain/x: cannot create the file: " + D + "/plain is not a directory"},
      {{{"--a", D + "/new"}, {"--b", D + "/folder/../new"}},
       "--b " + D + "/folder/../new: is also the output of --a " + D +
           "/new: two outputs of one run cannot be one file"},
  };
  const auto before = files_of(D);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    OutputSet set;
    set.input("the input", D + "/in");
    set.input("a file that is not there", D + "/none");
    for (const auto& [option, path] : c.outputs) set.output(option, path);
    std::string message;
    try {
      set.check();
    } catch (const Stop& s) {
      EXPECT_EQ(s.status, kOutputError);
      message = s.message;
    }
    if (c.message.empty()) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    }
    EXPECT_EQ(files_of(D), before);
  }
}

// A file is the input only when both its device and its inode are the input's: the first file
// made on each of two new file systems has the same inode number on both (tmpfs numbers its
// files from the same start), so an output there is another file. The two file systems are
// mounted in a mount namespace of a child process (a user namespace too when not root).
TEST(OutputSet, AnOutputOnAnotherFileSystemIsNotTheInputOfTheSameInodeNumber) {
  TempDir top;
  const std::string A = top.file("a"), B = top.file("b");
  fs::create_directory(A);
  fs::create_directory(B);
  int pe[2];
  ASSERT_EQ(::pipe(pe), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pe[0]);
    auto say = [&](const std::string& m, int status) {
      (void)!::write(pe[1], m.data(), m.size());
      ::_exit(status);
    };
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        say(std::string("unshare(user, mount): ") + std::strerror(errno), 77);
      write_file("/proc/self/setgroups", "deny");
      write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
      write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    } else if (::unshare(CLONE_NEWNS) != 0) {
      say(std::string("unshare(mount): ") + std::strerror(errno), 77);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("eqmap-test", A.c_str(), "tmpfs", 0, "size=65536") != 0 ||
        ::mount("eqmap-test", B.c_str(), "tmpfs", 0, "size=65536") != 0)
      say(std::string("mount tmpfs: ") + std::strerror(errno), 77);
    write_file(A + "/in", "input");
    write_file(B + "/out", "earlier output");
    struct stat si, so;
    if (::stat((A + "/in").c_str(), &si) != 0 || ::stat((B + "/out").c_str(), &so) != 0)
      say("stat failed", 1);
    if (si.st_ino != so.st_ino || si.st_dev == so.st_dev)
      say("the two files have inodes " + std::to_string(si.st_ino) + " and " +
              std::to_string(so.st_ino),
          77);
    for (const bool same : {false, true}) {
      OutputSet set;
      set.input("the input", A + "/in");
      set.output("--a", same ? A + "/in" : B + "/out");
      try {
        set.check();
        if (same) say("the input itself was taken as an output", 1);
      } catch (const Stop& s) {
        if (!same) say("refused: " + s.message, 1);
      }
    }
    ::_exit(0);
  }
  ::close(pe[1]);
  char buf[1024];
  const ssize_t n = ::read(pe[0], buf, sizeof buf);
  ::close(pe[0]);
  const std::string said(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  int ws = 0;
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  ASSERT_TRUE(WIFEXITED(ws));
  if (WEXITSTATUS(ws) == 77) GTEST_SKIP() << "no two file systems of our own here: " << said;
  EXPECT_EQ(WEXITSTATUS(ws), 0) << said;
}

TEST(OutputSet, EveryOutputIsPutInPlaceOnlyWhenAllAreComplete) {
  TempDir d;
  write_file(d.file("a"), "earlier a");
  write_file(d.file("b"), "earlier b");
  {
    // The second file fails before the set is committed: neither replaces its earlier one.
    OutputSet set;
    OutFile& a = set.output("--a", d.file("a"));
    OutFile& b = set.output("--b", d.file("b"));
    set.check();
    put(a, "new a");
    a.finish();
    put(b, "new b");
    EXPECT_EQ(files_of(d.path()).size(), 4u);  // the two earlier files and two temporary ones
  }
  EXPECT_EQ(files_of(d.path()),
            (std::map<std::string, std::string>{{"a", "earlier a"}, {"b", "earlier b"}}));
  {
    // The commit itself fails on the second of three files (written by a library through its
    // name, then gone before it could be forced to the disk): no file is put in place, not
    // even the first, whose writing had gone well.
    OutputSet set;
    OutFile& a = set.output("--a", d.file("a"));
    OutFile& b = set.output("--b", d.file("b"));
    OutFile& c = set.output("--c", d.file("c"));
    set.check();
    put(a, "new a");
    const std::string written_b = b.reserve(b.path());
    write_file(written_b, "new b");
    put(c, "new c");
    ASSERT_EQ(std::remove(written_b.c_str()), 0);
    try {
      set.commit();
      ADD_FAILURE() << "a commit whose second file is gone succeeded";
    } catch (const Stop& s) {
      EXPECT_EQ(s.status, kOutputError);
      EXPECT_EQ(s.message.rfind(d.file("b") + ": write failed: ", 0), 0u) << s.message;
    }
  }
  EXPECT_EQ(files_of(d.path()),
            (std::map<std::string, std::string>{{"a", "earlier a"}, {"b", "earlier b"}}));
  OutputSet set;
  OutFile& a = set.output("--a", d.file("a"));
  OutFile& c = set.output("--c", d.file("c"));
  set.check();
  put(a, "new a");
  put(c, "new c");
  set.commit();
  EXPECT_EQ(files_of(d.path()), (std::map<std::string, std::string>{
                                    {"a", "new a"}, {"b", "earlier b"}, {"c", "new c"}}));
}

// A process that removes its temporary files on signals, killed by each of them while it has
// two files under way (one finished, one open): it ends by the signal, and only the earlier
// file is left. An ignored signal stays ignored.
TEST(OutputSet, TemporaryFilesAreRemovedWhenTheProcessIsEndedBySignals) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir d;
    write_file(d.file("a"), "earlier a");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A test started with the signal ignored (under nohup, say) would inherit that.
      signal(sig, SIG_DFL);
      remove_temporaries_on_signals();
      OutputSet set;
      OutFile& a = set.output("--a", d.file("a"));
      OutFile& b = set.output("--b", d.file("b"));
      a.create(a.path(), true);
      a.finish();
      b.create(b.path(), true);
      if (files_of(d.path()).size() != 3) _exit(10);
      raise(sig);
      // Not reached. A thread sanitizer delivers a raised signal at the next call it watches,
      // not within raise(): a few sleeps give it that call before the child gives up.
      for (int k = 0; k < 50; ++k) usleep(100000);
      _exit(11);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(ws)) << (WIFEXITED(ws) ? WEXITSTATUS(ws) : -1);
    EXPECT_EQ(WTERMSIG(ws), sig);
    EXPECT_EQ(files_of(d.path()), (std::map<std::string, std::string>{{"a", "earlier a"}}));
  }
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGHUP, SIG_IGN);
    remove_temporaries_on_signals();
    raise(SIGHUP);
    _exit(0);
  }
  int ws = 0;
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
}

}  // namespace
}  // namespace eqmap
