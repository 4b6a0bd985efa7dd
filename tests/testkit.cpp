/*
 * Gives tests scratch directories, whole-file reading and writing in binary, and a run of the job
 * on string streams.
 */
#include "tests/testkit.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "driver/run.h"

namespace eqmap::testkit {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // Shared by all instances and atomic, so two threads never draw the same number.
  static std::atomic<int> counter{0};
  for (;;) {
    fs::path p = fs::temp_directory_path() /
                 ("eqmap_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::error_code ec;
    // An existing directory gives false with ec clear, so the loop tries the next number; a real
    // error throws.
    if (fs::create_directory(p, ec)) {
      path_ = p.string();
      return;
    }
    if (ec) throw std::runtime_error("cannot create " + p.string() + ": " + ec.message());
  }
}

TempDir::~TempDir() {
  // Passing ec keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

JobResult run_in(const std::string& dir, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  JobResult r;
  r.status = run_job(in, out, err, dir);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace eqmap::testkit
