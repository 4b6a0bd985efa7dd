#pragma once
// Helpers for tests that run the map job in-process: a scratch directory that is removed
// afterwards, file reading, and a runner that hands the job its streams.

#include <filesystem>
#include <string>

namespace eqmap::testkit {

// A fresh empty directory under the system's temporary directory, removed with its contents
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string slurp(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

struct JobResult {
  int status = 0;
  std::string out, err;
};

// Runs the job on the files of dir with the given standard input.
JobResult run_in(const std::string& dir, const std::string& input);

}  // namespace eqmap::testkit
