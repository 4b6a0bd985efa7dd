#pragma once
// Scratch directories and whole-file reading and writing for tests.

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

}  // namespace eqmap::testkit
