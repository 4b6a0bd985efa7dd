// The command line of the eqmap program itself: --help and --version answer on standard output
// and leave the directory alone; anything else is refused with status 64 before any file is
// touched.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/stop.h"
#include "tests/tempdir.h"

namespace eqmap {
namespace {

using testkit::TempDir;

struct Cli {
  int status = -1;
  std::string out, err;
};

// Runs the program in dir with the given arguments and no standard input; env: assignments
// put before the command.
Cli run_cli(const TempDir& dir, const std::string& args, const std::string& env = "") {
  const std::string cmd = "cd '" + dir.path() + "' && " + env + " '" EQMAP_EXE "' " + args +
                          " < /dev/null > .out 2> .err";
  const int rc = std::system(cmd.c_str());
  Cli c;
  if (rc != -1 && WIFEXITED(rc)) c.status = WEXITSTATUS(rc);
  c.out = testkit::slurp(dir.file(".out"));
  c.err = testkit::slurp(dir.file(".err"));
  std::filesystem::remove(dir.file(".out"));
  std::filesystem::remove(dir.file(".err"));
  return c;
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
  TempDir dir;
  const Cli help = run_cli(dir, "--help");
  EXPECT_EQ(help.status, kNormal);
  EXPECT_EQ(help.out.rfind("usage: eqmap", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const Cli version = run_cli(dir, "--version");
  EXPECT_EQ(version.status, kNormal);
  EXPECT_EQ(version.out, std::string("eqmap ") + EQMAP_VERSION + "\n");
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CommandLine, AnythingElseIsRefusedWithStatus64) {
  const struct {
    const char* args;
    const char* named;
  } cases[] = {
      {"--frobnicate", "'--frobnicate'"},
      {"TS_DATA", "'TS_DATA'"},
      {"--help --version", "'--help'"},  // each answers only alone
      {"-", "'-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    const Cli r = run_cli(dir, c.args);
    EXPECT_EQ(r.status, kUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: eqmap"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// EQMAP_THREADS other than a whole number from 1 to 1024 is refused before any file is read or
// written; a good value lets the run go on (here to the end of input inside the settings).
TEST(CommandLine, ThreadCountFromTheEnvironment) {
  for (const char* v : {"0", "-1", "1025", "two", "4x", "1.5"}) {
    SCOPED_TRACE(v);
    TempDir dir;
    const Cli r = run_cli(dir, "", std::string("EQMAP_THREADS='") + v + "'");
    EXPECT_EQ(r.status, kUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("eqmap: EQMAP_THREADS='") + v +
                         "' is not a number of threads from 1 to 1024\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  for (const char* v : {"1", "3", "1024", ""}) {
    SCOPED_TRACE(v);
    TempDir dir;
    const Cli r = run_cli(dir, "", std::string("EQMAP_THREADS='") + v + "'");
    EXPECT_EQ(r.status, kInputError) << r.err;
    EXPECT_NE(r.err.find("end of input inside the settings record"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace eqmap
