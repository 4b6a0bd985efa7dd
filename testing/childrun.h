#pragma once
// Test helpers of the tools: a program run in a child process as a user runs it (in a folder,
// perhaps under limits or interrupted by a signal), and the files of a folder, to compare what
// a run leaves with what was there before.

#include <sys/resource.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace eqmap::testkit {

struct ChildOptions {
  std::string dir = ".";                    // the working directory
  std::optional<rlim_t> memory, file_size;  // RLIMIT_AS and RLIMIT_FSIZE (SIGXFSZ ignored)
  // The child gets signal (0: none) once a file whose name begins with signal_when is in dir.
  // Until then its standard error is kept full, so that a child that writes to it waits
  // there: a child that reports its progress is stopped before it can end.
  int signal = 0;
  std::string signal_when;
  int timeout_seconds = 120;  // then it is killed (and fails the run)
};

struct ChildRun {
  int status = -1;  // exit status; -1 when it did not exit by itself
  int signal = 0;   // the signal that ended it, or 0
  std::string out, err;
  std::string first_err_line() const { return err.substr(0, err.find('\n')); }
};

// Runs program with args (argv[0] is the program); standard input is empty.
ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                   const ChildOptions& o = {});

// Every entry of a folder, by name: a regular file's bytes, "(folder)", "(link to TARGET)" or
// "(other)". Not recursive.
std::map<std::string, std::string> files_in(const std::string& dir);

// Test assertions on what a run left: the first line of its standard error (a want that ends
// in a blank is the line's front), and the files of dir against those before the run: each
// of written is new or changed, every other is as it was, and no other file is there (no
// temporary file).
void expect_left(const ChildRun& r, const std::string& first_line,
                 std::map<std::string, std::string> before, const std::string& dir,
                 const std::vector<std::string>& written);

// Whether the tests run under AddressSanitizer, whose reservations no memory limit admits.
bool under_sanitizer();

}  // namespace eqmap::testkit
