#pragma once
// An output file that appears whole or not at all: written under a temporary name beside its
// final path and renamed onto it by commit(). Dropped without commit(), the temporary file is
// removed and an earlier file of the final name stays as it was.

#include <string>

namespace eqmap::view {

class OutFile {
 public:
  explicit OutFile(std::string path);
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // The name to write to.
  const std::string& temp() const { return temp_; }
  const std::string& path() const { return path_; }
  // Renames the temporary file onto the final path; an output error naming the path when it
  // cannot.
  void commit();

 private:
  std::string path_, temp_;
  bool done_ = false;
};

}  // namespace eqmap::view
