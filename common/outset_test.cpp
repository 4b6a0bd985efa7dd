#include "common/outset.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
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
