/*
 * Makes scratch directories named from the process id and a counter, so that parallel test
 * processes and several objects in one process keep apart, and moves whole files as bytes without
 * newline conversion.
 */
#include "testing/tempdir.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace eqmap::testkit {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  for (;;) {
    fs::path p = fs::temp_directory_path() /
                 ("eqmap_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::error_code ec;
    // False without an error means the directory exists already; the loop then tries the next
    // number.
    if (fs::create_directory(p, ec)) {
      path_ = p.string();
      return;
    }
    if (ec) throw std::runtime_error("cannot create " + p.string() + ": " + ec.message());
  }
}

TempDir::~TempDir() {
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

}  // namespace eqmap::testkit
